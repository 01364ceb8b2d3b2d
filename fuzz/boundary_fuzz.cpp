// Drives the entry points as the exports do, with host texts of any shape:
// the input's bytes, taken two at a time as UTF-16 units (so unpaired
// surrogates and NULs occur), are cut at the unit U+FFFF into a settings
// text, a job description and a folder. Each is handed over as the exports
// receive it from a host (a NUL-terminated text: it ends at its first NUL)
// or, when the first byte asks, whole with its NULs inside. The module
// state's message boxes are the console form (writing nowhere) and its file
// system is an in-memory one, so nothing touches the disk; without a
// sign-in the send ends quietly after the intake. Every text result becomes
// a host string as the exports make it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <streambuf>
#include <vector>

#include "plugin/entry_points.h"

namespace {

using quillbox::WideString;
using quillbox::WideView;
namespace platform = quillbox::platform;

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// Folders in memory; every folder holds one file, "scan.pdf". Files cannot
// be opened.
class MemoryFileSystem : public platform::FileSystem {
 public:
  std::optional<std::vector<platform::FolderEntry>> ListFolder(WideView path) override {
    if (folders_.count(WideString(path)) == 0) {
      return std::nullopt;
    }
    std::vector<platform::FolderEntry> entries{{u"scan.pdf", platform::EntryKind::kFile}};
    const WideString prefix = WideString(path) + u"/";
    for (const WideString& folder : folders_) {
      if (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 &&
          folder.find(u'/', prefix.size()) == WideString::npos) {
        entries.push_back({folder.substr(prefix.size()), platform::EntryKind::kFolder});
      }
    }
    return entries;
  }
  bool MakeFolder(WideView path) override {
    const size_t slash = path.rfind(u'/');
    if (slash == WideView::npos || folders_.count(WideString(path.substr(0, slash))) == 0 ||
        folders_.size() > 4096) {
      return false;
    }
    folders_.insert(WideString(path));
    return true;
  }
  std::unique_ptr<platform::ReadableFile> OpenForReading(WideView) override {
    throw platform::FileError("no files in memory");
  }
  void AddFolder(WideView path) { folders_.insert(WideString(path)); }

 private:
  std::set<WideString> folders_;
};

uint32_t gCalls = 0;
uint8_t gStopAt = 0;

int32_t Progress(int32_t percent, BSTR caption, BSTR fileName) {
  Check(percent >= 0 && percent <= 100);
  static_cast<void>(SysStringLen(caption) + SysStringLen(fileName));
  return ++gCalls == gStopAt ? 0 : 1;
}

// A text as the exports receive it: the host's pointer, read to its NUL.
WideView AsHostGives(const WideString& text, bool whole) {
  return whole ? WideView(text) : quillbox::HostText(text.c_str());
}

// A result as the exports hand it back: a host string of the same units.
void HandBack(const WideString& text) {
  BSTR result = quillbox::MakeHostString(text);
  Check(result != nullptr);
  Check(SysStringLen(result) == text.size());
  Check(result[text.size()] == u'\0');
  SysFreeString(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t flags = 0;
  if (size >= 1) {
    flags = data[0];
    ++data;
    --size;
  }
  std::vector<WideString> parts(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0xFFFF && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back().push_back(unit);
    }
  }
  parts.resize(3);
  const bool whole = (flags & 0x80u) != 0;

  NullBuffer nowhere;
  std::ostream console(&nowhere);
  MemoryFileSystem files;
  files.AddFolder(u"/srv");
  files.AddFolder(u"/srv/scans");
  quillbox::ModuleState state;
  state.messageBoxes = platform::MakeConsoleMessageBoxes(console);
  state.files = &files;

  // The language codes a host passes, known and unknown.
  static constexpr int32_t kCodes[] = {0, 1, 3, 7, 9, 12, 17, 1031, -1, 0x7FFFFFFF};
  Check(quillbox::entry::Initialize(state, kCodes[(flags & 0x0Fu) % std::size(kCodes)]) == 0);
  HandBack(quillbox::entry::DisplayName(state));
  HandBack(quillbox::entry::Description(state));

  quillbox::entry::SetSettings(state, AsHostGives(parts[0], whole));
  const WideString settings = quillbox::entry::Settings(state);
  HandBack(settings);
  HandBack(quillbox::entry::SettingsSummary(state));
  gCalls = 0;
  gStopAt = static_cast<uint8_t>((flags >> 4) & 0x07u);
  const int32_t sent = quillbox::entry::SendDocument(state, AsHostGives(parts[1], whole), Progress);
  Check(sent == 1);  // nothing is sent without a sign-in
  Check(state.app.Queue.empty());

  HandBack(quillbox::entry::FileList(state, AsHostGives(parts[2], whole)));
  return 0;
}
