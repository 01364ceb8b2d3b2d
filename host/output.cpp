/*
 * Keeps the first error seen on standard output and turns it into the exit status at the end.
 * FinishOutput must come last, because it closes the stream.
 */
#include "host/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/errors.h"

namespace quillbox::host {

namespace {

int gFirstError = 0;

void Remember(int error) {
  if (gFirstError == 0) {
    // Zero means "no error yet", so a failure without an errno is stored as EIO.
    gFirstError = error != 0 ? error : EIO;
  }
}

}  // namespace

void FlushOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) {
    Remember(errno);
  }
}

int FinishOutput(int status) {
  FlushOutput();
  // Read before fclose, after which the stream may not be used.
  const bool failedBefore = std::ferror(stdout) != 0;
  errno = 0;
  if (std::fclose(stdout) != 0) {
    Remember(errno);
  }
  if (failedBefore) {
    Remember(0);
  }
  if (gFirstError == 0) {
    return status;
  }
  std::fprintf(stderr, "dpa-host: cannot write the output: %s\n", std::strerror(gFirstError));
  return status == kExitOk ? kExitHost : status;
}

}  // namespace quillbox::host
