// The host's command language: the command line of one run and, with the
// same syntax, each line of `dpa-host shell`.
//
// Parsing only checks and collects arguments; nothing is loaded or read
// here, so a wrong command line is reported before the plug-in is touched.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/errors.h"

namespace quillbox::host {

// The whole usage: the commands, the options, the exit statuses.
extern const char kUsage[];

enum class Verb { kHelp, kInfo, kSettings, kList, kMetadata, kSend, kSignIn, kShell };

// How results are written: as text (the default) or as one JSON document
// on standard output; `quiet` leaves out the progress, keeping results and
// errors.
struct OutputMode {
  bool json = false;
  bool quiet = false;
};

// The help of one command: its usage lines, what it does, its options,
// examples and exit statuses.
std::string_view CommandHelp(Verb verb);
// The command's name as it is typed.
std::string_view CommandName(Verb verb);
// The usage lines alone, shown after a wrong command line.
std::string_view CommandSynopsis(Verb verb);

struct Command {
  Verb verb = Verb::kHelp;
  // help: the command asked about (`help send`, `send --help`); none for
  // the whole usage.
  std::optional<Verb> helpTopic;
  // --json and --quiet given with the command.
  OutputMode output;
  // --lang given with the command.
  std::optional<int32_t> language;
  // settings: --load FILE, then every --set NAME=VALUE in order.
  std::optional<std::string> loadFile;
  std::vector<std::pair<std::string, std::string>> assignments;
  // ls: the relative folder ("" when none is given).
  std::string folder;
  // send: --job FILE, or the files to send; --signin signs in first.
  std::optional<std::string> jobFile;
  bool signIn = false;
  std::vector<std::string> files;
};

struct Invocation {
  std::optional<std::string> pluginPath;
  // --lang, --json and --quiet given before the command.
  std::optional<int32_t> language;
  OutputMode output;
  Command command;
};

// A wrong command line within a command: names the command, so its usage
// lines can be shown.
class CommandUsageError : public UsageError {
 public:
  CommandUsageError(const std::string& message, Verb verb) : UsageError(message), verb_(verb) {}
  Verb verb() const { return verb_; }

 private:
  Verb verb_;
};

// The host's language code for a name (en, de, fr, es, it, pt-BR, zh-CN,
// zh-TW, ko; any letter case, '-' or '_') or a number 0..8.
std::optional<int32_t> ParseLanguage(std::string_view code);

// The whole command line without the program name. Throws UsageError.
Invocation ParseInvocation(const std::vector<std::string>& args);
// One command: its verb and arguments. Throws UsageError.
Command ParseCommand(const std::vector<std::string>& words);

// Splits a shell line into words as a POSIX shell would for plain words:
// blanks separate, '...' is literal, "..." allows \" \\ \$ \` escapes, a
// backslash outside quotes takes the next character; a '#' starting a word
// begins a comment. Throws UsageError on an unterminated quote and on a
// NUL anywhere in the line.
std::vector<std::string> SplitShellLine(std::string_view line);

}  // namespace quillbox::host
