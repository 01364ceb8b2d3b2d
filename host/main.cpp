// dpa-host: the reference host. It loads a destination plug-in by path and
// drives it through the fourteen exported DPA_ entry points only, as a real
// host does; see kUsage for the commands and the exit statuses.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/output.h"
#include "host/plugin_library.h"
#include "host/session.h"
#include "host/system.h"

namespace {

using namespace quillbox::host;

constexpr char kShortUsage[] =
    "Usage: dpa-host [OPTIONS] COMMAND [ARGUMENTS]\n"
    "Commands: info, settings, ls, metadata, send, signin, shell, help\n"
    "Run \"dpa-host --help\" for the whole usage.\n";

// A wrong command line: the reason, then the usage of the command it was
// meant for, or the list of commands.
int ReportUsage(const UsageError& error) {
  WriteText(stderr, std::string("dpa-host: ") + error.what() + "\n");
  if (const auto* command = dynamic_cast<const CommandUsageError*>(&error)) {
    const std::string_view synopsis = CommandSynopsis(command->verb());
    std::fwrite(synopsis.data(), 1, synopsis.size(), stderr);
    const std::string_view name = CommandName(command->verb());
    std::fprintf(stderr, "Run \"dpa-host help %.*s\" for its help.\n",
                 static_cast<int>(name.size()), name.data());
  } else {
    std::fputs(kShortUsage, stderr);
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  quillbox::host::KeepMemoryOutOfCores();
  const ConsoleText console;
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  Invocation invocation;
  try {
    invocation = ParseInvocation(args);
  } catch (const UsageError& e) {
    return ReportUsage(e);
  }
  Command& command = invocation.command;
  if (command.verb == Verb::kHelp) {
    if (command.helpTopic) {
      const std::string_view help = CommandHelp(*command.helpTopic);
      std::fwrite(help.data(), 1, help.size(), stdout);
    } else {
      std::fputs(kUsage, stdout);
    }
    return FinishOutput(kExitOk);
  }
  // Options given before the command hold for it (and, in a shell, for
  // every line); the command's own --lang wins over the run's.
  command.output.json = command.output.json || invocation.output.json;
  command.output.quiet = command.output.quiet || invocation.output.quiet;
  const std::filesystem::path pluginPath =
      invocation.pluginPath ? PathFromUtf8(*invocation.pluginPath) : PluginLibrary::DefaultPath();
  int status = kExitOk;
  try {
    const PluginLibrary plugin(pluginPath);
    Session session(plugin.Api(), command.language.value_or(invocation.language.value_or(0)));
    status = session.Start();
    if (status == kExitOk) {
      status = command.verb == Verb::kShell ? session.RunShell(stdin, command.output)
                                            : session.Run(command);
    }
  } catch (const LoadError& e) {
    WriteText(stderr, std::string("dpa-host: ") + e.what() + "\n");
    std::error_code error;
    if (!std::filesystem::exists(pluginPath, error)) {
      std::fputs(invocation.pluginPath
                     ? "dpa-host: check the path given with --plugin\n"
                     : "dpa-host: build it (cmake --build --preset default), or give the "
                       "plug-in's path with --plugin PATH\n",
                 stderr);
    }
    status = kExitLoad;
  }
  // The plug-in is unloaded by now, so nothing writes to standard output
  // after it is closed.
  return FinishOutput(status);
}
