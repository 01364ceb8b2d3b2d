/*
 * Builds one note from the queue in a single loop that fills the resource list and the ENML text
 * side by side. For each entry the file is read through once for its digest; the same digest goes
 * raw into the resource and as hex into the matching en-media element, which is how the text
 * refers to the resource. The file's identity is taken before the reading, compared after it and
 * handed on with the body's file range.
 */
#include "upload/note_assembly.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/hashing.h"
#include "upload/mime_types.h"
#include "util/ascii.h"

namespace quillbox::upload {

namespace {

// The piece read at a time in the digest pass: large enough that the
// digest, not the calls, sets the pace; small beside the target memory.
constexpr std::size_t kReadPiece = 1024 * 1024;

constexpr char kEnmlStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
    "<en-note>Uploaded from  Evernote plugin: <br/>";
constexpr char kEnmlEnd[] = "</en-note>";

}  // namespace

WideString TitleFromFileName(WideView name) {
  const std::size_t dot = name.rfind(u'.');
  return WideString(dot == WideView::npos ? name : name.substr(0, dot));
}

void LoadFileData(platform::FileSystem& files, WideView path, evernote::Data& data,
                  std::string& hashHex) {
  const std::string shownPath = ToUtf8(path);
  const std::unique_ptr<platform::ReadableFile> file = files.OpenForReading(path);
  const platform::FileIdentity identity = file->Identity();
  if (identity.size > kMaxResourceBytes) {
    throw platform::FileError("the file " + shownPath + " is too large for a note (" +
                              std::to_string(identity.size) + " bytes)");
  }

  platform::Md5 md5;
  // At most one piece is held: a file of 2.5 MiB is read as 1, 1 and 0.5 MiB. An empty file gives
  // an empty buffer, and the loop does not run.
  std::vector<char> piece(static_cast<std::size_t>(std::min<uint64_t>(identity.size, kReadPiece)));
  for (uint64_t offset = 0; offset < identity.size;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<uint64_t>(identity.size - offset, piece.size()));
    const std::size_t got = file->ReadAt(offset, piece.data(), wanted);
    // Without this check a file that ends early would keep the loop running forever, as offset
    // would no longer grow.
    if (got == 0) {
      throw platform::FileError("the file " + shownPath + " ended after " + std::to_string(offset) +
                                " of its " + std::to_string(identity.size) + " bytes");
    }
    md5.Update(piece.data(), got);
    offset += got;
  }
  // A file written to while it was read has a digest of no version of it.
  if (file->Identity() != identity) {
    throw platform::FileError("the file " + shownPath + " changed while it was read");
  }
  const platform::Md5Digest digest = md5.Finish();

  // The outputs are touched only from here on, after the last check that throws. The cast keeps
  // the value because larger sizes were refused above.
  data.size = static_cast<int32_t>(identity.size);
  data.isset.size = true;
  data.bodyHash.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
  data.isset.bodyHash = true;
  data.body.clear();
  if (identity.size == 0) {
    data.bodyFile.reset();
  } else {
    // The range carries the address of the file system, so that object must outlive the body.
    data.bodyFile = http::FileRange{shownPath, 0, identity.size, identity, &files};
  }
  data.isset.body = true;
  hashHex = util::LowerHex(digest);
}

evernote::Note AssembleNote(platform::FileSystem& files, const UploadQueue& queue) {
  evernote::Note note;
  std::string content = kEnmlStart;
  for (const UploadQueueEntry& entry : queue) {
    evernote::Resource resource;
    std::string hashHex;
    LoadFileData(files, entry.localPath, resource.data, hashHex);
    resource.isset.data = true;
    // The local file's extension decides the type, not the destination's.
    resource.mime = NarrowLowBytes(MimeTypeForPath(entry.localPath));
    resource.isset.mime = true;
    resource.attributes.fileName = ToUtf8(entry.destinationFileName);
    resource.attributes.isset.fileName = true;
    resource.isset.attributes = true;

    // Set anew for each entry, so the last one's name stays.
    note.title = ToUtf8(TitleFromFileName(entry.destinationFileName));
    note.isset.title = true;
    // Neither value needs escaping: the type comes from the fixed table and the hash is hex
    // digits. This must come before the move below, which empties the resource.
    content += "<en-media type=\"" + resource.mime + "\" hash=\"" + hashHex + "\"/>";
    note.resources.push_back(std::move(resource));
    note.isset.resources = true;
  }
  content += kEnmlEnd;
  note.content = std::move(content);
  note.isset.content = true;
  return note;
}

}  // namespace quillbox::upload
