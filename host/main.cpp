// dpa-host: the reference host. It loads a destination plug-in by path and
// drives it through the fourteen exported DPA_ entry points only, as a real
// host does; see kUsage for the commands and the exit statuses.
#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/output.h"
#include "host/plugin_library.h"
#include "host/session.h"

int main(int argc, char** argv) {
  using namespace quillbox::host;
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
