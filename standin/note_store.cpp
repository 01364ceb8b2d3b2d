/*
 * Checks incoming notes and keeps the accepted ones as files, one numbered folder per note.
 * CheckNote tests the title, then each resource, then the ENML against those resources, and
 * returns the first problem it finds. Store and CheckContent dereference the resource fields
 * without testing them, so a note must pass CheckNote before it is stored. Store writes the files
 * without the mutex, which guards just the folder counter and the list in memory; the lookups read
 * that list, and Check compares a file on disk with its entry.
 */
#include "standin/note_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <pugixml.hpp>

#include "standin/crypto.h"
#include "standin/log.h"
#include "standin/spooled_body.h"
#include "util/ascii.h"

namespace quillbox::standin {

namespace {

// Published limits of the service.
constexpr std::size_t kTitleMaxChars = 255;
constexpr std::size_t kMimeMaxLength = 255;
// Counted in bytes, 5,242,880 of them, unlike the title limit, which counts characters.
constexpr std::size_t kContentMaxLength = 5 * 1024 * 1024;
// Leaves room under the usual 255-byte file name limit for the number WriteResource may add.
constexpr std::size_t kSafeNameMaxBytes = 200;

// Length of the well-formed UTF-8 sequence at `i` (shortest form, no
// surrogates, at most U+10FFFF), or 0 when there is none; `codePoint`
// receives its value.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // The lead byte gives the length, its payload bits and the smallest value that needs that
  // length. A stray continuation byte (0x80 to 0xBF) or a lead from 0xF8 up matches no branch and
  // gives 0.
  if ((lead & 0xe0) == 0xc0) {
    length = 2;
    value = lead & 0x1f;
    minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    value = lead & 0x0f;
    minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to `length` bytes from `i`.
  if (i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
    // 0x20AC.
    value = (value << 6) | (byte(i + k) & 0x3f);
  }
  // `minimum` refuses overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and belongs in
  // one byte.
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return 0;
  }
  codePoint = value;
  return length;
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The Unicode space separators. Tab and newline are not among them, as IsControl already covers
// those.
bool IsSpaceSeparator(char32_t c) {
  return c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// The service's rule for note titles: 1 to 255 characters, no control
// characters or line/paragraph separators, no blank at either end.
bool IsValidTitle(std::string_view title) {
  // Decoded first so that the limit counts code points: 255 two-byte letters are 510 bytes and
  // still pass.
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < title.size();) {
    char32_t c = 0;
    const std::size_t n = Utf8SequenceAt(title, i, c);
    if (n == 0) {
      return false;
    }
    chars.push_back(c);
    i += n;
  }
  if (chars.empty() || chars.size() > kTitleMaxChars) {
    return false;
  }
  for (const char32_t c : chars) {
    if (IsControl(c) || c == 0x2028 || c == 0x2029) {
      return false;
    }
  }
  return !IsSpaceSeparator(chars.front()) && !IsSpaceSeparator(chars.back());
}

// ^[A-Za-z]+/[A-Za-z0-9._+-]+$, the form of MIME type the service takes.
bool IsValidMime(std::string_view mime) {
  if (mime.size() > kMimeMaxLength) {
    return false;
  }
  // Finds the first slash; a second one, as in "text/plain/x", fails the character test of the
  // subtype.
  const std::size_t slash = mime.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == mime.size()) {
    return false;
  }
  for (std::size_t i = 0; i < mime.size(); ++i) {
    const char c = mime[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (i < slash) {
      if (!letter)
        return false;
    } else if (i > slash) {
      const bool ok =
          letter || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' || c == '-';
      if (!ok)
        return false;
    }
  }
  return true;
}

// Gathers the en-media elements in document order, which CheckContent pairs with the resources by
// position. The nodes are handles into the document and are valid only while it exists.
struct MediaCollector : pugi::xml_tree_walker {
  std::vector<pugi::xml_node> media;
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_element && std::strcmp(node.name(), "en-media") == 0) {
      media.push_back(node);
    }
    return true;
  }
};

NoteProblem Problem(std::string parameter, std::string detail,
                    std::int32_t code = edam::kBadDataFormat) {
  return NoteProblem{code, std::move(parameter), std::move(detail)};
}

// Relies on CheckNote having run its resource loop: `mime`, `data` and `bodyHash` are dereferenced
// here untested.
std::optional<NoteProblem> CheckContent(const NoteIn& note) {
  if (!note.content) {
    return Problem("Note.content", "no content");
  }
  const std::string_view content = *note.content;
  if (content.size() > kContentMaxLength) {
    return Problem("Note.content", "content longer than 5 MB");
  }
  // The declaration has to be the very first bytes; a blank or a byte order mark before it is
  // refused.
  if (!content.starts_with("<?xml")) {
    return Problem("Note.content", "content does not start with an XML declaration");
  }
  pugi::xml_document document;
  // By default pugixml leaves the declaration and doctype out of the tree; the doctype flag is
  // what lets the loop below find that node.
  const pugi::xml_parse_result parsed = document.load_buffer(
      content.data(), content.size(),
      pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed) {
    return Problem("Note.content", std::string("ENML is not well-formed: ") + parsed.description() +
                                       " at offset " + std::to_string(parsed.offset));
  }
  bool doctypeFound = false;
  for (const pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_doctype) {
      // The value of a doctype node is the text after the DOCTYPE keyword, so it begins with the
      // root element's name.
      const std::string_view value = node.value();
      doctypeFound = value.starts_with("en-note") && value.find("enml2.dtd") != value.npos;
    }
  }
  if (!doctypeFound) {
    return Problem("Note.content", "no ENML 2 document type declaration");
  }
  if (std::strcmp(document.document_element().name(), "en-note") != 0) {
    return Problem("Note.content", "root element is not en-note");
  }
  MediaCollector collector;
  document.traverse(collector);
  // Equal counts also keep the index into note.resources within range in the loop below.
  if (collector.media.size() != note.resources.size()) {
    return Problem("Note.content", std::to_string(collector.media.size()) +
                                       " en-media elements for " +
                                       std::to_string(note.resources.size()) + " resources");
  }
  // The order has to match, not just the set: with elements for A and B but resources B and A,
  // "en-media 1" is already refused if their types or hashes differ.
  for (std::size_t i = 0; i < collector.media.size(); ++i) {
    const pugi::xml_node media = collector.media[i];
    const ResourceIn& resource = note.resources[i];
    const std::string where = "en-media " + std::to_string(i + 1);
    const pugi::xml_attribute type = media.attribute("type");
    const pugi::xml_attribute hash = media.attribute("hash");
    if (!type || !hash) {
      return Problem("Note.content", where + " lacks its type or hash");
    }
    if (std::string_view(type.value()) != *resource.mime) {
      return Problem("Note.content", where + " type differs from its resource's MIME type");
    }
    // Hex gives lower-case digits, so the attribute is lowered to accept either case; the type
    // above has to match exactly.
    if (util::AsciiLowered(hash.value()) != Hex(*resource.data->bodyHash)) {
      return Problem("Note.content", where + " hash differs from its resource's digest");
    }
  }
  return std::nullopt;
}

// A body may be hundreds of megabytes in a request's mapping: it is read
// piece by piece.
std::string BodyMd5(std::string_view body) {
  Md5Stream md5;
  ForEachPiece(body, [&md5](std::string_view piece) { md5.Update(piece); });
  return md5.Finish();
}

}  // namespace

std::optional<NoteProblem> CheckNote(const NoteIn& note) {
  if (!note.title || !IsValidTitle(*note.title)) {
    return Problem("Note.title", note.title ? "title breaks the service's title rule" : "no title");
  }
  // Tested before the loop, so a note over the limit is refused without hashing its bodies.
  if (note.resourceCount > kMaxResources) {
    return Problem("Note.resources", "more than 1000 resources", edam::kLimitReached);
  }
  for (std::size_t i = 0; i < note.resources.size(); ++i) {
    const ResourceIn& resource = note.resources[i];
    const std::string where = "resource " + std::to_string(i + 1);
    if (!resource.data) {
      return Problem("Resource.data", where + " has no data");
    }
    const DataIn& data = *resource.data;
    if (!data.body) {
      return Problem("Resource.data.body", where + " has no body");
    }
    // The sign is tested before the cast, which would turn a negative size into a huge unsigned
    // one. Here and in the tests around it, the presence check comes first because the dereference
    // depends on it.
    if (!data.size || *data.size < 0 || static_cast<std::size_t>(*data.size) != data.body->size()) {
      return Problem("Resource.data.size", where + " size differs from its body's length");
    }
    // Both sides are the raw 16 digest bytes, not hex text.
    if (!data.bodyHash || !ConstantTimeEqual(*data.bodyHash, BodyMd5(*data.body))) {
      return Problem("Resource.data.bodyHash", where + " bodyHash is not the MD5 of its body");
    }
    if (!resource.mime || !IsValidMime(*resource.mime)) {
      return Problem("Resource.mime", where + " MIME type missing or not of the form type/subtype");
    }
  }
  return CheckContent(note);
}

// Turns a client's name into a single path component: "../a/b.txt" becomes ".._a_b.txt" and,
// without its leading dots, "_a_b.txt". `index` counts from 1 and names a resource of which
// nothing is left, as in "resource-3".
std::string SafeFileName(std::string_view name, std::size_t index) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    const std::size_t n = Utf8SequenceAt(name, i, c);
    if (n == 0) {
      // Each byte that starts no valid sequence becomes one underscore, and decoding resumes at
      // the next byte.
      out.push_back('_');
      ++i;
      continue;
    }
    if (c == 0) {
      // dropped
    } else if (c == '/' || c == '\\' || IsControl(c)) {
      out.push_back('_');
    } else {
      out.append(name.substr(i, n));
    }
    i += n;
  }
  const std::size_t start = out.find_first_not_of(". ");
  // Removes leading dots and blanks, so neither "." nor ".." nor a hidden name can result; a name
  // made of nothing else becomes empty and gets the fallback below.
  out.erase(0, start == std::string::npos ? out.size() : start);
  if (out.size() > kSafeNameMaxBytes) {
    const std::size_t dot = out.rfind('.');
    // An extension of up to 16 bytes, dot included, survives the cut: a 250-byte ASCII name ending
    // in ".jpeg" keeps its first 195 bytes plus those 5.
    std::string extension =
        dot != std::string::npos && dot > 0 && out.size() - dot <= 16 ? out.substr(dot) : "";
    std::size_t cut = kSafeNameMaxBytes - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) {
      --cut;  // do not split a UTF-8 sequence
    }
    out = out.substr(0, cut) + extension;
  }
  if (out.empty()) {
    out = "resource-" + std::to_string(index);
  }
  return out;
}

namespace {

// Reads errno, so call it before anything else can change that.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Creates `path` (never through a link, never over an existing file) with
// `bytes`; gives false when the name is taken.
bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the test for an existing name and the creation one step, so two writers cannot
  // both get the same name.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) {
      return false;
    }
    Fail("cannot create", path);
  }
  ForEachPiece(bytes, [&](std::string_view piece) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    // write may take fewer bytes than asked, so the rest is offered again until the piece is done.
    while (left > 0) {
      const ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        // close may change errno, and Fail needs the value write left. The descriptor is closed
        // here because the exception leaves the function.
        const int saved = errno;
        close(fd);
        errno = saved;
        Fail("cannot write", path);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  });
  // Some file systems report a failed write only at close, so its result counts as well.
  if (close(fd) != 0) {
    Fail("cannot write", path);
  }
  return true;
}

// Writes the body under its safe name, numbering clashes: name-2.ext, ...
std::string WriteResource(const std::filesystem::path& dir, const std::string& safe,
                          std::string_view body) {
  const std::size_t dot = safe.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? safe.substr(0, dot) : safe;
  const std::string extension = hasExtension ? safe.substr(dot) : "";
  // The number goes before the last dot: a second "photo.jpg" becomes "photo-2.jpg", and
  // "a.tar.gz" becomes "a.tar-2.gz". A taken name moves on to the next number; other failures
  // throw.
  for (unsigned k = 1; k < 100000; ++k) {
    const std::string candidate = k == 1 ? safe : stem + "-" + std::to_string(k) + extension;
    if (WriteNewFile(dir / candidate, body)) {
      return candidate;
    }
  }
  throw std::runtime_error("no free name for a resource in " + dir.string());
}

}  // namespace

NoteStorage::NoteStorage(std::filesystem::path dataDir) : notesDir_(std::move(dataDir) / "notes") {
  // Folders of an earlier run stay on disk but are not read into `notes_`, so the lookups know
  // just the notes this object stored.
  std::filesystem::create_directories(notesDir_);
}

// Needs a note that passed CheckNote. Returns the folder name, or throws after removing what was
// written.
std::string NoteStorage::Store(const NoteIn& note, std::string_view notebookGuid) {
  std::string folder;
  {
    std::lock_guard lock(mutex_);
    // mkdir claims a number atomically, also against an earlier run that
    // used the same data folder.
    for (;; ++next_) {
      char name[16];
      // Four digits are the least, not the limit: 7 gives "0007" and 12345 gives "12345".
      std::snprintf(name, sizeof name, "%04u", next_);
      if (mkdir((notesDir_ / name).c_str(), 0755) == 0) {
        folder = name;
        // The break skips the loop's own increment, so the counter is advanced here.
        ++next_;
        break;
      }
      if (errno != EEXIST) {
        Fail("cannot create", notesDir_ / name);
      }
    }
  }
  const std::filesystem::path dir = notesDir_ / folder;
  StoredNote stored;
  try {
    // The folder was created a moment ago, so a name clash is not expected and the result is not
    // looked at.
    WriteNewFile(dir / "content.enml", note.content.value_or(""));
    const std::filesystem::path resourcesDir = dir / "resources";
    if (mkdir(resourcesDir.c_str(), 0755) != 0) {
      Fail("cannot create", resourcesDir);
    }
    stored.folder = folder;
    stored.title = std::string(note.title.value_or(""));
    stored.notebookGuid = std::string(notebookGuid);
    stored.receivedMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    // One item per line with tabs between fields, so the client's title and file names go through
    // EscapeControls; a raw tab or newline would shift the fields.
    std::string summary = "title: " + EscapeControls(note.title.value_or("")) + "\n" +
                          "notebook: " + std::string(notebookGuid) + "\n" +
                          "resources: " + std::to_string(note.resources.size()) + "\n";
    for (std::size_t i = 0; i < note.resources.size(); ++i) {
      const ResourceIn& resource = note.resources[i];
      const std::string_view body = *resource.data->body;
      const std::string storedName =
          WriteResource(resourcesDir, SafeFileName(resource.fileName.value_or(""), i + 1), body);
      stored.resources.push_back(StoredResource{
          storedName, std::string(resource.fileName.value_or("")), std::string(*resource.mime),
          static_cast<std::int64_t>(body.size()), Hex(*resource.data->bodyHash)});
      summary += "resource: " + storedName + "\t" + std::string(*resource.mime) + "\t" +
                 std::to_string(body.size()) + "\t" + Hex(*resource.data->bodyHash) + "\t" +
                 EscapeControls(resource.fileName.value_or("")) + "\n";
    }
    WriteNewFile(dir / "summary.txt", summary);
  } catch (...) {
    // The error_code overload keeps a failed clean-up from replacing the exception that is passed
    // on. The counter has already moved on, so this object does not use the number again.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    throw;
  }
  std::lock_guard lock(mutex_);
  // Added only once its files are written, so the lookups never show a half-stored note.
  notes_.push_back(std::move(stored));
  return folder;
}

std::string NoteStorage::Listing() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& note : notes_) {
    out += note.folder + "\t" + EscapeControls(note.title) + "\t" +
           std::to_string(note.resources.size()) + "\n";
  }
  return out;
}

std::vector<StoredNote> NoteStorage::Notes() const {
  std::lock_guard lock(mutex_);
  // Returns copies, so the caller can go through them without the mutex while other notes are
  // being stored.
  return notes_;
}

std::optional<StoredNote> NoteStorage::Find(std::string_view folder) const {
  std::lock_guard lock(mutex_);
  for (const auto& note : notes_) {
    if (note.folder == folder) {
      return note;
    }
  }
  return std::nullopt;
}

std::filesystem::path NoteStorage::ResourceFile(const StoredNote& note,
                                                const StoredResource& resource) const {
  // Built from the name actually written, which may differ from the client's `fileName`.
  return notesDir_ / note.folder / "resources" / resource.storedName;
}

StoredState NoteStorage::Check(const StoredNote& note, const StoredResource& resource) const {
  // O_NOFOLLOW makes a symbolic link in the file's place fail to open, so it counts as missing,
  // like a file that cannot be read.
  const int fd = open(ResourceFile(note, resource).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return StoredState::kMissing;
  }
  Md5Stream md5;
  std::int64_t size = 0;
  char buffer[64 * 1024];
  bool failed = false;
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      failed = true;
    }
    if (n <= 0) {
      break;
    }
    md5.Update(std::string_view(buffer, static_cast<std::size_t>(n)));
    size += n;
  }
  close(fd);
  if (failed) {
    return StoredState::kMissing;
  }
  // Both the length and the digest must equal what Store recorded; the file is read in 64 KB
  // pieces, so its size does not affect memory use.
  return size == resource.size && Hex(md5.Finish()) == resource.md5Hex ? StoredState::kMatches
                                                                       : StoredState::kDiffers;
}

}  // namespace quillbox::standin
