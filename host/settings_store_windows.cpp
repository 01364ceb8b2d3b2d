// The settings store on Windows: the file lives under %APPDATA%\dpa-host,
// which is the user's own; a write goes to a new temporary file that then
// replaces the stored one (MoveFileExW), so no reader sees half a text.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "host/errors.h"
#include "host/settings_store.h"
#include "platform/text.h"
#include "platform/windows_system.h"

namespace quillbox::host {

namespace {

using platform::SystemErrorMessage;

// Goes through UTF-16 to UTF-8, because path.string() would convert to the active code page, which
// cannot hold every file name.
std::string Shown(const std::filesystem::path& path) {
  return ToUtf8(WideString(path.u16string()));
}

}  // namespace

std::filesystem::path ConfigHome() {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  const std::wstring folder = appData != nullptr ? appData : L"";
  // Accepts a drive path such as C:\Users or a UNC path starting with two backslashes. "C:data" is
  // refused, since it depends on the drive's current folder; an unset APPDATA gives an empty
  // string and fails both tests.
  const bool absolute =
      (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
      folder.starts_with(L"\\\\");
  if (!absolute) {
    throw HostError("cannot find a folder for the settings: set APPDATA");
  }
  return std::filesystem::path(folder);
}

std::string ReadTextFile(const std::filesystem::path& path) {
  // Binary mode keeps CR LF pairs as they are, so a stored text comes back with the bytes Write
  // put there.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw HostError("cannot read " + Shown(path) + ": " + SystemErrorMessage(GetLastError()));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    throw HostError("cannot read " + Shown(path));
  }
  std::string result = text.str();
  // A byte order mark is an editor's habit, not part of the text.
  if (result.starts_with("\xEF\xBB\xBF")) {
    result.erase(0, 3);
  }
  return result;
}

std::optional<std::string> SettingsStore::Read() const {
  // Asked before opening, so that a missing file gives nullopt where ReadTextFile would throw.
  // ERROR_PATH_NOT_FOUND covers a folder that no Write has created yet.
  const DWORD attributes = GetFileAttributesW(path_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return std::nullopt;
    }
    throw HostError("cannot read the stored settings " + Shown(path_) + ": " +
                    SystemErrorMessage(error));
  }
  return ReadTextFile(path_);
}

void SettingsStore::RemoveStaleTemporaries() const {
  // A temporary file of an earlier write whose writer died before the
  // replace; no write takes an hour.
  const std::wstring prefix = L"." + path_.filename().wstring() + L".";
  std::error_code error;
  // With the error code overload, a folder that cannot be opened gives an empty range and the
  // cleanup does nothing.
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
    const std::wstring name = entry.path().filename().wstring();
    if (!name.starts_with(prefix)) {
      continue;
    }
    std::error_code timeError;
    const auto written = std::filesystem::last_write_time(entry.path(), timeError);
    if (!timeError &&
        std::filesystem::file_time_type::clock::now() - written > std::chrono::hours(1)) {
      // A failed removal is ignored: the write goes on, and the leftover matches again at the next
      // one.
      std::filesystem::remove(entry.path(), timeError);
    }
  }
}

void SettingsStore::Write(std::string_view text) const {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) {
    throw HostError("cannot create " + Shown(directory_) + ": " + error.message());
  }
  RemoveStaleTemporaries();
  std::random_device random;
  const std::filesystem::path temp =
      directory_ / (L"." + path_.filename().wstring() + L"." +
                    std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(random()));
  // CREATE_NEW fails if the name is already taken, so an existing file is never overwritten here.
  // Share mode 0 keeps others from opening the file until it is closed.
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw HostError("cannot write in " + Shown(directory_) + ": " +
                    SystemErrorMessage(GetLastError()));
  }
  bool written = true;
  DWORD writeError = 0;
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD count = 0;
    // WriteFile takes a 32-bit length, so the text goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three rounds. An empty text skips the loop and stores an empty file.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
    if (!WriteFile(file, text.data() + done, piece, &count, nullptr) || count == 0) {
      written = false;
      writeError = GetLastError();
      break;
    }
    done += count;
  }
  // Flushed before the move, so the stored name does not come to stand for data still in the
  // cache.
  if (written && !FlushFileBuffers(file)) {
    written = false;
    writeError = GetLastError();
  }
  // Must precede the delete and the move, which the open unshared handle would block. The error
  // code was saved earlier because these calls may overwrite it.
  CloseHandle(file);
  if (!written) {
    DeleteFileW(temp.c_str());
    throw HostError("cannot write " + Shown(temp) + ": " + SystemErrorMessage(writeError));
  }
  if (!MoveFileExW(temp.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moveError = GetLastError();
    DeleteFileW(temp.c_str());
    throw HostError("cannot store the settings in " + Shown(path_) + ": " +
                    SystemErrorMessage(moveError));
  }
}

}  // namespace quillbox::host
