// The intake of a job description: the host's XML text naming the scanned
// files becomes entries of the upload queue, the folders it names are made
// below the base folder, and the host's progress callback hears of every
// file.
//
// The job is read whole before anything happens: a job with a missing
// required attribute or a value XML does not allow is refused before any
// folder is made or the callback is called. The walk over the elements uses
// an explicit stack, so the nesting depth of a job is bounded by memory, not
// by the thread's stack. Runs on the host's calling thread; the callback is
// called synchronously on it.
#pragma once

#include <cstdint>

#include "dpa/dpa_plugin.h"
#include "plugin/module.h"

namespace quillbox {

enum class IntakeResult {
  kRead,        // the whole job was read; its files are queued
  kUnreadable,  // not XML, or a required attribute is missing: nothing queued
  kStopped,     // the host's callback asked to stop: nothing of the job queued
};

// Reads the job into state.app.Queue. On kUnreadable the job-intake message
// has been shown; on kUnreadable and kStopped the queue (and the working
// entry) hold nothing of this job. Folders are made below the "RemoteFolder"
// setting only, one path component per "Folder" element; with no
// "RemoteFolder" none is made. Symbolic links inside the base folder are the
// user's own and are followed: a folder name that is such a link is used
// where it points. Folders are made through state.files. Nothing is thrown.
IntakeResult RunJobIntake(ModuleState& state, WideView jobDescription, ProgressCallback progress);

}  // namespace quillbox
