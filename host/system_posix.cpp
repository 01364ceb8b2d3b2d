// The host's system needs on Linux: isatty, TIOCGWINSZ, getline, stat and
// SIGINT, and keeping memory out of core files.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/errors.h"
#include "host/system.h"

namespace quillbox::host {

// Not dumpable covers both a core file and ptrace or /proc/PID/mem by other
// processes of the same user, also where cores go to a handler program; the
// core size limit of 0 is the same promise for systems that honour only
// that.
void KeepMemoryOutOfCores() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
#if !defined(__SANITIZE_ADDRESS__)
  // A sanitizer build stays dumpable: its leak check at exit attaches to
  // the process the way a debugger does.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

namespace {

void (*gOnInterrupt)() = nullptr;

extern "C" void OnSignal(int) {
  if (gOnInterrupt != nullptr) {
    gOnInterrupt();
  }
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// A terminal here reads the bytes it is given in its own encoding, which
// for the host's UTF-8 text is UTF-8; nothing is set.
ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;

void WriteText(std::FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

int TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) {
    return 0;
  }
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

bool ReadLine(std::FILE* in, std::string& line) {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = getline(&buffer, &capacity, in);
  if (length >= 0) {
    line.assign(buffer, static_cast<std::size_t>(length));
  }
  std::free(buffer);
  return length >= 0;
}

void CheckRegularFile(const std::string& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    throw HostError("cannot send " + file + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw HostError("cannot send " + file + ": not a regular file");
  }
}

struct InterruptHandler::Saved {
  struct sigaction previous {};
};

InterruptHandler::InterruptHandler(void (*onInterrupt)()) : saved_(std::make_unique<Saved>()) {
  gOnInterrupt = onInterrupt;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarted system calls leave the plug-in's own I/O undisturbed; the
  // stop is delivered through the callback, not through EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &saved_->previous);
}

InterruptHandler::~InterruptHandler() {
  sigaction(SIGINT, &saved_->previous, nullptr);
  gOnInterrupt = nullptr;
}

void ExitNow(const char* message, int status) {
  [[maybe_unused]] const auto written = write(STDERR_FILENO, message, std::strlen(message));
  _exit(status);
}

}  // namespace quillbox::host
