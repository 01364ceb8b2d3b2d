/*
 * Gathers a request's bytes in memory, spills them to a nameless temporary file and later hands
 * out the whole body as one read-only view. Append buffers and Flush writes; Map flushes the rest
 * and maps the file, after which Append refuses more. Map also enters the view in a process-wide
 * list under a mutex, which ForEachPiece consults before dropping used pages, and the destructor
 * takes the entry out again.
 */
#include "standin/spooled_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillbox::standin {

namespace {

constexpr std::size_t kPiece = std::size_t{4} * 1024 * 1024;
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

// The mappings of the live bodies, so that ForEachPiece lets go of pages
// only where they can be read again from the file. Never destroyed: a
// request still ending while the program exits may unregister its body.
struct Mappings {
  std::mutex mutex;
  std::vector<std::string_view> live;
};
Mappings& TheMappings() {
  static Mappings* const mappings = new Mappings;
  return *mappings;
}

bool InsideAMapping(std::string_view bytes) {
  Mappings& mappings = TheMappings();
  const std::lock_guard lock(mappings.mutex);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  for (const std::string_view mapping : mappings.live) {
    const auto start = reinterpret_cast<std::uintptr_t>(mapping.data());
    if (begin >= start && begin + bytes.size() <= start + mapping.size()) {
      return true;
    }
  }
  return false;
}

// Drops the whole pages of `piece` from the process; read again, they come
// back from the file.
void LetGo(std::string_view piece) {
  // Only pages wholly inside the piece may go, so the start rounds up and the end rounds down.
  // With 4096-byte pages, a piece from address 5000 to 15000 gives 8192 to 12288, which is one
  // page.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(piece.data()) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(piece.data()) + piece.size()) / page * page;
  if (end > begin) {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
}

}  // namespace

SpooledBody::SpooledBody(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::string pattern = (folder / "body-XXXXXX").string();
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    throw std::runtime_error("cannot make a file for a request body: " +
                             std::string(std::strerror(errno)));
  }
  // mkostemp has put the real name into `pattern`. The open descriptor keeps the file's storage
  // alive without a name.
  unlink(pattern.c_str());
}

SpooledBody::~SpooledBody() {
  if (mapping_ != nullptr) {
    {
      // Unregister before munmap: a freed address range may be reused for ordinary memory, and a
      // stale entry would let ForEachPiece discard live data there.
      Mappings& mappings = TheMappings();
      const std::lock_guard lock(mappings.mutex);
      // By address: two bodies may hold the same bytes.
      const auto found =
          std::find_if(mappings.live.begin(), mappings.live.end(),
                       [this](std::string_view mapping) { return mapping.data() == mapping_; });
      if (found != mappings.live.end()) {
        mappings.live.erase(found);
      }
    }
    munmap(const_cast<char*>(mapping_), size_);
  }
  close(fd_);
}

bool SpooledBody::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
  return true;
}

bool SpooledBody::Append(const char* data, std::size_t length) {
  if (mapping_ != nullptr) {
    return false;
  }
  pending_.append(data, length);
  size_ += length;
  // Below 1 MiB nothing is written yet, so true means accepted, not stored; a full disk may show
  // only in a later call.
  return pending_.size() < kWriteBuffer || Flush();
}

std::string_view SpooledBody::Map() {
  // mmap refuses a length of zero, so an empty body gives an empty view and is never mapped.
  if (mapping_ != nullptr || size_ == 0) {
    return {mapping_, size_};
  }
  if (!Flush()) {
    throw std::runtime_error("cannot write a request body: " + std::string(std::strerror(errno)));
  }
  void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) {
    throw std::runtime_error("cannot map a request body: " + std::string(std::strerror(errno)));
  }
  mapping_ = static_cast<const char*>(mapped);
  Mappings& mappings = TheMappings();
  const std::lock_guard lock(mappings.mutex);
  mappings.live.emplace_back(mapping_, size_);
  return {mapping_, size_};
}

void ForEachPiece(std::string_view bytes, const std::function<void(std::string_view)>& use) {
  // A 10 MiB view gives pieces of 4, 4 and 2 MiB. Views of 4 MiB or less skip the lookup and keep
  // their pages.
  const bool mapped = bytes.size() > kPiece && InsideAMapping(bytes);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::string_view piece = bytes.substr(at, kPiece);
    use(piece);
    if (mapped) {
      LetGo(piece);
    }
  }
}

}  // namespace quillbox::standin
