// dpa-host: the reference host. It loads a destination plug-in by path and
// drives it through the fourteen exported DPA_ entry points only, as a real
// host does; see kUsage for the commands and the exit statuses.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/output.h"
#include "host/plugin_library.h"
#include "host/session.h"

namespace {

// The loaded plug-in holds the consumer secret and, once signed in, the
// user's token in this process's memory: a crash must not write them to a
// core file, and no other process of the same user may read them through
// ptrace or /proc/PID/mem. Not dumpable covers both, also where cores go
// to a handler program; the core size limit of 0 is the same promise for
// systems that honour only that.
void KeepMemoryOutOfCores() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbox::host;
  KeepMemoryOutOfCores();
  const std::vector<std::string> args(argv + 1, argv + argc);
  Invocation invocation;
  try {
    invocation = ParseInvocation(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "dpa-host: %s\n\n%s", e.what(), kUsage);
    return kExitUsage;
  }
  if (invocation.command.verb == Verb::kHelp) {
    std::fputs(kUsage, stdout);
    return FinishOutput(kExitOk);
  }
  int status = kExitOk;
  try {
    const PluginLibrary plugin(invocation.pluginPath ? std::filesystem::path(*invocation.pluginPath)
                                                     : PluginLibrary::DefaultPath());
    const bool shell = invocation.command.verb == Verb::kShell;
    // A plain run initialises the plug-in once, in the language the command
    // asks for; a shell starts in the run's language and each line may ask
    // for another.
    Session session(plugin.Api(),
                    shell ? invocation.language.value_or(0)
                          : invocation.command.language.value_or(invocation.language.value_or(0)));
    status = session.Start();
    if (status == kExitOk) {
      status = shell ? session.RunShell(stdin) : session.Run(invocation.command);
    }
  } catch (const LoadError& e) {
    std::fprintf(stderr, "dpa-host: %s\n", e.what());
    status = kExitLoad;
  }
  // The plug-in is unloaded by now, so nothing writes to standard output
  // after it is closed.
  return FinishOutput(status);
}
