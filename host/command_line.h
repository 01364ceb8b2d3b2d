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

namespace quillbox::host {

extern const char kUsage[];

enum class Verb { kHelp, kInfo, kSettings, kList, kMetadata, kSend, kSignIn, kShell };

struct Command {
  Verb verb = Verb::kHelp;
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
  // --lang given before the command.
  std::optional<int32_t> language;
  Command command;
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
