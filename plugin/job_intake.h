// The intake of a job description: the host's XML text naming the scanned
// files becomes entries of the upload queue, the folders it names are made
// below the base folder, and the host's progress callback hears of every
// file.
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
// has been shown; on kUnreadable and kStopped the queue holds nothing of
// this job.
IntakeResult RunJobIntake(ModuleState& state, WideView jobDescription, ProgressCallback progress);

}  // namespace quillbox
