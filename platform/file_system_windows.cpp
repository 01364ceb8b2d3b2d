// The file system seam over the wide-character Win32 calls: paths are the
// host's UTF-16 text, '\' and '/' both separate, and files are opened with
// read sharing so a host that still has them open for reading is not
// refused. Long absolute paths take the "\\?\" form, so they are not cut
// at MAX_PATH.
#include <windows.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/windows_system.h"

namespace quillbox::platform {

namespace {

// Well below MAX_PATH, since CreateDirectoryW refuses paths past 248.
constexpr std::size_t kLongPath = 240;

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The path as the system takes it: a long absolute path becomes "\\?\C:\..."
// or "\\?\UNC\server\share\...", which needs '\' throughout and no "." or
// ".." components; anything else is passed as it is.
std::wstring ForSystem(WideView path) {
  std::wstring text = SystemText(path);
  if (text.size() < kLongPath || text.starts_with(L"\\\\?\\")) {
    return text;
  }
  const bool drive = text.size() >= 3 && text[1] == L':' && IsSeparator(text[2]);
  const bool unc = text.size() >= 3 && IsSeparator(text[0]) && IsSeparator(text[1]) &&
                   !IsSeparator(text[2]) && text[2] != L'?' && text[2] != L'.';
  if (!drive && !unc) {
    return text;
  }
  std::replace(text.begin(), text.end(), L'/', L'\\');
  // A "." or ".." component keeps the short form, where the system
  // resolves it.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(L'\\', start), text.size());
    const std::wstring_view part(text.data() + start, end - start);
    if (part == L"." || part == L"..") {
      return SystemText(path);
    }
    start = end + 1;
  }
  return unc ? L"\\\\?\\UNC\\" + text.substr(2) : L"\\\\?\\" + text;
}

std::string Reason(const std::string& what, WideView path, DWORD error) {
  return what + " " + ToUtf8(path) + ": " + SystemErrorMessage(error);
}

// 100-nanosecond intervals since 1601 to nanoseconds since 1970.
int64_t UnixNanoseconds(const FILETIME& time) {
  const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  constexpr uint64_t kEpochTicks = 116444736000000000ULL;
  return (static_cast<int64_t>(ticks) - static_cast<int64_t>(kEpochTicks)) * 100;
}

class WindowsFile final : public ReadableFile {
 public:
  WindowsFile(HANDLE handle, WideString path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsFile() override { CloseHandle(handle_); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  FileIdentity Identity() const override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_, &info)) {
      throw FileError(Reason("cannot examine", path_, GetLastError()));
    }
    FileIdentity identity;
    identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    identity.modifiedNanoseconds = UnixNanoseconds(info.ftLastWriteTime);
    identity.volume = info.dwVolumeSerialNumber;
    identity.fileId = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return identity;
  }

  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t length) override {
    // One call reads at most a DWORD's worth; the caller asks again for
    // the rest, as with a short read anywhere.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, wanted, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) {
        return 0;
      }
      throw FileError(Reason("cannot read", path_, error));
    }
    return got;
  }

 private:
  HANDLE handle_;
  WideString path_;
};

class WindowsFileSystem final : public FileSystem {
 public:
  std::optional<std::vector<FolderEntry>> ListFolder(WideView path) override {
    std::wstring pattern = ForSystem(path);
    if (!pattern.empty() && !IsSeparator(pattern.back())) {
      pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    do {
      const std::wstring_view name(found.cFileName);
      if (name == L"." || name == L"..") {
        continue;
      }
      // A link or junction to a folder carries the folder attribute too.
      const EntryKind kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                 ? EntryKind::kFolder
                                 : EntryKind::kFile;
      entries.push_back(FolderEntry{FromSystemText(name.data(), name.size()), kind});
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
      return std::nullopt;
    }
    return entries;
  }

  bool MakeFolder(WideView path) override {
    const std::wstring system = ForSystem(path);
    if (CreateDirectoryW(system.c_str(), nullptr)) {
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    const DWORD attributes = GetFileAttributesW(system.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::unique_ptr<ReadableFile> OpenForReading(WideView path) override {
    const std::wstring system = ForSystem(path);
    const HANDLE handle =
        CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A folder cannot be opened this way; say what it is.
      const DWORD attributes = GetFileAttributesW(system.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw FileError("not a regular file: " + ToUtf8(path));
      }
      throw FileError(Reason("cannot open", path, error));
    }
    auto file = std::make_unique<WindowsFile>(handle, WideString(path));
    // Only files on disk are read: not a console, pipe or device.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      throw FileError("not a regular file: " + ToUtf8(path));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
      throw FileError(Reason("cannot examine", path, GetLastError()));
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw FileError("not a regular file: " + ToUtf8(path));
    }
    return file;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WindowsFileSystem fileSystem;
  return fileSystem;
}

}  // namespace quillbox::platform
