// The stand-in service as a child of the benchmark: started on loopback
// with its request log discarded (it would only slow it down), stopped by
// pid when the object goes away.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace quillbox::bench {

class StandInProcess {
 public:
  // Starts `program --data DATA ARGS...` with this process's environment and
  // reads its first line, its base address; Base() is empty when it did not
  // start.
  StandInProcess(const char* program, const std::filesystem::path& data,
                 const std::vector<std::string>& args = {}) {
    int out[2];
    if (pipe(out) != 0) {
      return;
    }
    std::vector<std::string> words = {program, "--data", data.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char c = 0;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') {
      base_ += c;
    }
    close(out[0]);
  }
  ~StandInProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  const std::string& Base() const { return base_; }

 private:
  pid_t pid_ = -1;
  std::string base_;
};

}  // namespace quillbox::bench
