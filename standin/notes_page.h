// The page of received notes at the stand-in's root address, so a person
// sees at a glance what arrived: every note stored since the start with
// its title, time of receipt, folder and notebook, and each resource with
// its file name, MIME type, size and MD5 state; pictures are shown, other
// files linked. Everything a note sent is HTML-escaped.
//
// Thread rules: stateless functions over a NoteStorage, which guards
// itself.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "standin/note_store.h"

namespace quillbox::standin {

// The page itself; `notebookNames` maps notebook guids to names.
std::string NotesPage(const NoteStorage& storage,
                      const std::map<std::string, std::string>& notebookNames);

// Where the stand-in serves the `index`-th (from 1) resource of a note.
std::string ResourcePath(const StoredNote& note, std::size_t index);

// Whether a resource of this MIME type is shown inline (a picture the
// browser draws, a PDF): nothing that can run script in the stand-in's
// origin. Everything else is served as a download.
bool ShownInline(std::string_view mime);
// Whether it is drawn as a picture on the page.
bool IsPicture(std::string_view mime);

// The page's script: marks each picture as loaded (with its size in
// pixels) or as broken, on the page and in its data attributes.
extern const char kNotesScript[];

// The page's Content-Security-Policy: its own script and pictures only.
extern const char kNotesPagePolicy[];

}  // namespace quillbox::standin
