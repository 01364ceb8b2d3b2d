// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace quillbox::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes `content` to the file `relative` below the directory (creating
  // parent folders) and gives its full path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quillbox::test
