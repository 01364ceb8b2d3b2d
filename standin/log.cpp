/*
 * Passes log lines from the calling threads to one detached writer thread. Log adds the prefix and
 * newline and pushes the line under a mutex; the writer takes the whole queue as one text and
 * writes it with the mutex released, so a stalled standard error holds up that thread alone.
 * FlushLog waits on the same state.
 */
#include "standin/log.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace quillbox::standin {

namespace {

constexpr std::size_t kMaxQueuedLines = 2000;

class LogQueue {
 public:
  LogQueue() {
    std::thread([this] { Run(); }).detach();
  }

  void Push(std::string line) {
    {
      std::lock_guard lock(mutex_);
      if (queue_.size() >= kMaxQueuedLines) {
        // The writer reports this count ahead of the lines it takes next, then resets it.
        ++dropped_;
        return;
      }
      queue_.push_back(std::move(line));
    }
    wake_.notify_all();
  }

  void Flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last batch may have been taken but not yet written, which
    // `writing_` shows.
    drained_.wait_for(lock, limit, [this] { return queue_.empty() && !writing_; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return !queue_.empty() || dropped_ > 0; });
      std::string text;
      if (dropped_ > 0) {
        text = "quillbox-standin: (" + std::to_string(dropped_) + " log lines dropped)\n";
        dropped_ = 0;
      }
      while (!queue_.empty()) {
        text += queue_.front();
        queue_.pop_front();
      }
      // Set before the mutex is released, so Flush cannot find an empty queue and return while
      // this text is still on its way.
      writing_ = true;
      lock.unlock();
      WriteAll(text);
      lock.lock();
      writing_ = false;
      drained_.notify_all();
    }
  }

  static void WriteAll(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = write(STDERR_FILENO, p, left);
      if (n <= 0) {
        return;  // standard error is gone; there is nobody to tell
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> queue_;
  std::size_t dropped_ = 0;
  bool writing_ = false;
};

// Never destroyed: the detached writer thread may still use it while the
// process exits.
LogQueue& Queue() {
  static LogQueue* queue = new LogQueue();
  return *queue;
}

}  // namespace

void Log(std::string_view line) {
  std::string text = "quillbox-standin: ";
  text.append(line);
  text.push_back('\n');
  Queue().Push(std::move(text));
}

namespace {

std::string EscapeBytes(std::string_view text, bool keepHighBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // The backslash is escaped too (as \x5c), so a \x in the result always comes from here; a
    // newline becomes \x0a.
    if (byte < 0x20 || byte == 0x7f || byte == '\\' || (byte > 0x7f && !keepHighBytes)) {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0f]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

std::string LogSafe(std::string_view text) {
  return EscapeBytes(text, false);
}

std::string EscapeControls(std::string_view text) {
  return EscapeBytes(text, true);
}

void FlushLog(std::chrono::milliseconds limit) {
  Queue().Flush(limit);
}

}  // namespace quillbox::standin
