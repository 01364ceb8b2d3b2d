// A request body kept on disk as it arrives and read back through a
// read-only mapping, so that parallel large posts do not hold their bodies
// in the stand-in's memory. ForEachPiece reads a large view piece by
// piece; where the view lies in a body's mapping, each piece's pages are
// let go once used, so a body read whole (its digest, its copy to the
// note's folder) never stays resident whole either.
//
// Thread rules: one SpooledBody per request, used by its handler's thread;
// ForEachPiece may run on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quillbox::standin {

class SpooledBody {
 public:
  // An unnamed file in `folder` (made if missing), gone when the object is.
  // Throws std::runtime_error when the file cannot be made.
  explicit SpooledBody(const std::filesystem::path& folder);
  ~SpooledBody();
  SpooledBody(const SpooledBody&) = delete;
  SpooledBody& operator=(const SpooledBody&) = delete;

  // Adds bytes at the end; false when the disk refuses them.
  bool Append(const char* data, std::size_t length);
  std::size_t Size() const { return size_; }
  // The whole body; valid while the object lives. Throws
  // std::runtime_error when it cannot be mapped.
  std::string_view Map();

 private:
  bool Flush();

  int fd_ = -1;
  std::size_t size_ = 0;
  std::string pending_;  // not yet written
  const char* mapping_ = nullptr;
};

// Calls `use` with consecutive pieces of `bytes`, none longer than 4 MiB.
void ForEachPiece(std::string_view bytes, const std::function<void(std::string_view)>& use);

}  // namespace quillbox::standin
