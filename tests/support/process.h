// A child program a test starts and stops itself: a server on loopback, or
// the host program. The child is killed by pid when the object goes away,
// so nothing a test starts outlives it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillbox::test {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> args;              // args[0] is the program path
    std::map<std::string, std::string> setEnv;  // added to (or replacing in) the environment
    std::vector<std::string> unsetEnv;
    std::string stdinText;  // written to the child's standard input, then closed
    bool captureStderr = true;
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Reads one line of standard output, waiting at most `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Waits at most `timeout` for the child to exit, collecting its output;
  // gives its exit status (128 + signal when killed), or nothing on time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Sends a signal to the child.
  void Signal(int signal);
  // Everything read so far.
  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }

 private:
  void Pump(std::chrono::milliseconds timeout);
  void Kill();

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  std::size_t outConsumed_ = 0;
  std::optional<int> status_;
};

// Runs a program to completion (bounded by `timeout`) and gives its status
// and output.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult RunProgram(const ChildProcess::Options& options,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The symbols a shared library defines in its dynamic table, by name, with
// the type letter `nm` gives them ("T" for code); fails the current test
// when nm cannot read the library.
std::map<std::string, std::string> DefinedDynamicSymbols(const std::string& nm,
                                                         const std::string& library);

}  // namespace quillbox::test
