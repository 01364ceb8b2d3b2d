/*
 * Makes a uniquely named directory on disk, writes test files below it, and deletes the whole tree
 * when the object goes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quillbox::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillbox-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so path_ can be taken from the string only after this
  // call.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::WriteFile(const std::string& relative,
                                         const std::string& content) const {
  const auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out << content;
  return full;
}

}  // namespace quillbox::test
