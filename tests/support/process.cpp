/*
 * Runs a child program with its standard streams on pipes. The constructor forks and feeds the
 * input; afterwards ReadLine and Wait both collect output through Pump, which appends to out_ and
 * err_ and sets a descriptor to -1 at end of file. Output is therefore read only while one of
 * those two runs. Once status_ is set the child has been reaped, and its pid is not signalled
 * again.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace quillbox::test {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> ChildEnvironment(const ChildProcess::Options& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    const auto eq = entry.find('=');
    if (eq != std::string::npos) {
      env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& name : options.unsetEnv) {
    env.erase(name);
  }
  // Runs after the removals, so a name in both lists ends up set.
  for (const auto& [name, value] : options.setEnv) {
    env[name] = value;
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) {
    out.push_back(name + "=" + value);
  }
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
  int outPipe[2];
  int errPipe[2];
  int inPipe[2];
  // Close-on-exec drops the original pipe ends in the child, while the dup2 copies stay open.
  // Otherwise the child would hold the write end of its own input and never see it end.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      pipe2(inPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The pointer arrays refer into options.args and envStrings, so neither may change before
  // execve. Building them before the fork leaves the child only system calls to make.
  std::vector<std::string> envStrings = ChildEnvironment(options);
  std::vector<char*> argv;
  for (const auto& a : options.args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envStrings) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    if (options.captureStderr) {
      dup2(errPipe[1], 2);
    }
    // Its own process group, so a kill reaches whatever it starts as well.
    setpgid(0, 0);
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve failed. _exit skips the exit handlers and buffered output inherited
    // from the test process.
    _exit(127);
  }
  // While the parent held these write ends, its reads would never reach end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  if (!options.stdinText.empty()) {
    const char* p = options.stdinText.data();
    std::size_t left = options.stdinText.size();
    // Makes a write to a child that has already gone return an error, which ends the loop, instead
    // of killing the test process. The setting is process-wide and stays in force.
    signal(SIGPIPE, SIG_IGN);
    while (left > 0) {
      const ssize_t n = write(inPipe[1], p, left);
      if (n <= 0) {
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  close(inPipe[1]);
}

ChildProcess::~ChildProcess() {
  Kill();
  if (outFd_ >= 0)
    close(outFd_);
  if (errFd_ >= 0)
    close(errFd_);
}

void ChildProcess::Kill() {
  if (pid_ > 0 && !status_) {
    // The negative pid addresses the whole group. The second call reaches the child even if it has
    // not yet run setpgid.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = 128 + SIGKILL;
  }
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0 && !status_) {
    kill(pid_, sig);
  }
}

void ChildProcess::Pump(std::chrono::milliseconds timeout) {
  // poll ignores negative descriptors, so a pipe already closed can keep its place in the array.
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  const int ready = poll(fds, 2, static_cast<int>(timeout.count()));
  if (ready <= 0) {
    return;
  }
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // A pipe whose writers are gone may report POLLHUP alone; the read then gives 0 and the
    // descriptor is closed.
    if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? outFd_ : errFd_) = -1;
      }
    }
  }
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const auto nl = out_.find('\n', outConsumed_);
    if (nl != std::string::npos) {
      // With "a\nbc" buffered, this returns "a" and moves outConsumed_ to 2; "bc" waits for its
      // newline. out_ itself is never shortened, so Stdout() still has everything.
      std::string line = out_.substr(outConsumed_, nl - outConsumed_);
      outConsumed_ = nl + 1;
      return line;
    }
    const auto now = Clock::now();
    if (now >= deadline || (outFd_ < 0 && errFd_ < 0)) {
      return std::nullopt;
    }
    if (outFd_ < 0) {
      return std::nullopt;
    }
    Pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Exit code 3 gives 3; an end by SIGTERM gives 128 + 15 = 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      return std::nullopt;
    }
    if (outFd_ >= 0 || errFd_ >= 0) {
      // Draining while waiting matters: a child blocked on a full pipe would never exit. The 50 ms
      // cap makes the loop look for the exit again soon.
      Pump(std::min(std::chrono::milliseconds(50),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    } else {
      usleep(10000);
    }
  }
  // Collect what is still in the pipes.
  while (outFd_ >= 0 || errFd_ >= 0) {
    Pump(std::chrono::milliseconds(200));
    // A process started by the child may still hold the pipes open, so draining stops two seconds
    // past the deadline.
    if (Clock::now() > deadline + std::chrono::seconds(2)) {
      break;
    }
  }
  return status_;
}

RunResult RunProgram(const ChildProcess::Options& options, std::chrono::milliseconds timeout) {
  ChildProcess child(options);
  RunResult result;
  auto status = child.Wait(timeout);
  // -1 stands for a time-out; the child is then killed when it goes out of scope.
  result.status = status.value_or(-1);
  result.out = child.Stdout();
  result.err = child.Stderr();
  return result;
}

std::map<std::string, std::string> DefinedDynamicSymbols(const std::string& nm,
                                                         const std::string& library) {
  ChildProcess::Options options;
  options.args = {nm, "-D", "--defined-only", library};
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.status, 0) << result.err;
  std::map<std::string, std::string> symbols;
  std::istringstream lines(result.out);
  std::string address;
  std::string type;
  std::string name;
  // A line such as "0000000000001139 T Initialize" stores "T" under "Initialize".
  while (lines >> address >> type >> name) {
    symbols[name] = type;
  }
  return symbols;
}

}  // namespace quillbox::test
