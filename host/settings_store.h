// Where the host keeps a plug-in's settings text between runs: one UTF-8
// file per plug-in, named after its unique id, in the host's own folder
// $XDG_CONFIG_HOME/dpa-host (default ~/.config/dpa-host).
//
// Writes are atomic (a private temporary file, then a rename) and the file
// is readable by its owner only (0600), since a plug-in's settings may name
// the user and their folders. A write first removes the temporary files of
// earlier writes of the same store whose writer died before the rename (a
// kill -9, a crash). Not thread-safe; one store per run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::host {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the
// user database's home when HOME is unset); throws HostError without one.
std::filesystem::path ConfigHome();

// The file name for a plug-in's unique id. The id comes from the plug-in,
// so it is reduced to a single harmless path component: characters other
// than letters, digits and {}-._ become '_', and a name that could climb
// out of the folder ("", ".", "..") is replaced.
std::string StoreFileName(std::string_view uniqueId);

// Reads a whole file; throws HostError naming the file and the reason.
std::string ReadTextFile(const std::filesystem::path& path);

class SettingsStore {
 public:
  SettingsStore(const std::filesystem::path& configHome, std::string_view uniqueId);

  const std::filesystem::path& Path() const { return path_; }
  // The stored text; nothing when no text was stored yet. Throws HostError
  // when the file exists but cannot be read.
  std::optional<std::string> Read() const;
  // Replaces the stored text; throws HostError when it cannot.
  void Write(std::string_view text) const;

 private:
  void RemoveStaleTemporaries() const;

  std::filesystem::path directory_;
  std::filesystem::path path_;
};

}  // namespace quillbox::host
