#include "host/command_line.h"

#include <array>

#include "host/errors.h"
#include "host/xml_texts.h"
#include "util/ascii.h"

namespace quillbox::host {

const char kUsage[] =
    "Usage: dpa-host [--plugin PATH] [--lang CODE] COMMAND [ARGUMENTS]\n"
    "\n"
    "Loads a destination plug-in and drives it through its DPA_ entry points.\n"
    "\n"
    "Commands:\n"
    "  info                       the plug-in's display name, description, unique id,\n"
    "                             capabilities 1-4 and supported document types\n"
    "  settings                   the settings text and the settings summary\n"
    "  settings --load FILE       hand the settings text in FILE (UTF-8) to the plug-in\n"
    "  settings --set NAME=VALUE  set the property NAME of the DestinationSettings section\n"
    "                             (--load and --set combine, --set repeats; the plug-in's\n"
    "                             new settings text is then stored)\n"
    "  ls [FOLDER]                the plug-in's file list of FOLDER below its base folder\n"
    "  metadata                   the plug-in's metadata definition\n"
    "  send FILE...               send the files as one job, each under its base name\n"
    "  send --job JOB.xml         send the job description in JOB.xml as it stands\n"
    "  send --signin ...          sign in first (in the same loaded plug-in), then send\n"
    "  signin                     open the plug-in's configuration (sign-in)\n"
    "  shell                      read commands from standard input, one per line, all\n"
    "                             in one loaded plug-in (a sign-in lasts only as long as\n"
    "                             the plug-in stays loaded); \"quit\" or end of input ends it\n"
    "  help                       this text\n"
    "\n"
    "Options:\n"
    "  --plugin PATH  the plug-in to load (default: Quillbox.dpm beside dpa-host)\n"
    "  --lang CODE    the language for DPA_Initialize: en, de, fr, es, it, pt-BR, zh-CN,\n"
    "                 zh-TW, ko, or the host's code 0-8 (default: en); also accepted\n"
    "                 after the command\n"
    "  --help         this text\n"
    "\n"
    "Ctrl-C during a send asks the plug-in to stop the job; a second one quits.\n"
    "The settings text is kept in $XDG_CONFIG_HOME/dpa-host/ID.xml (default\n"
    "~/.config/dpa-host/), where ID is the plug-in's unique id.\n"
    "\n"
    "Exit status:\n"
    "  0  success (sent; signed in)\n"
    "  1  the plug-in reported failure (not sent; sign-in failed)\n"
    "  2  usage error\n"
    "  3  the plug-in cannot be loaded (no such file, load failure, missing export)\n"
    "  4  a file the host reads or writes cannot be used (job, settings, stored settings,\n"
    "     its output), or the plug-in did not take a settings text\n";

namespace {

// Matches "--name VALUE" and "--name=VALUE"; advances `i` past the value.
std::optional<std::string> OptionValue(const std::vector<std::string>& words, std::size_t& i,
                                       std::string_view name) {
  const std::string& word = words[i];
  if (word == name) {
    if (i + 1 >= words.size()) {
      throw UsageError(std::string(name) + " needs a value");
    }
    ++i;
    return words[i];
  }
  if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
    return word.substr(name.size() + 1);
  }
  return std::nullopt;
}

int32_t LanguageOrThrow(const std::string& code) {
  const auto language = ParseLanguage(code);
  if (!language) {
    throw UsageError("unknown language \"" + code + "\" (use 0-8 or en, de, fr, es, it, pt-BR, " +
                     "zh-CN, zh-TW, ko)");
  }
  return *language;
}

std::pair<std::string, std::string> Assignment(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) {
    throw UsageError("--set needs NAME=VALUE, not \"" + text + "\"");
  }
  std::string name = text.substr(0, eq);
  std::string value = text.substr(eq + 1);
  if (!IsXmlName(name)) {
    throw UsageError("\"" + name + "\" is not a valid property name (an XML name without ':')");
  }
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      throw UsageError("the value of " + name + " holds a control character");
    }
  }
  return {std::move(name), std::move(value)};
}

Verb VerbOf(const std::string& word) {
  static const std::array<std::pair<std::string_view, Verb>, 9> kVerbs = {{
      {"help", Verb::kHelp},
      {"info", Verb::kInfo},
      {"settings", Verb::kSettings},
      {"ls", Verb::kList},
      {"metadata", Verb::kMetadata},
      {"send", Verb::kSend},
      {"signin", Verb::kSignIn},
      {"shell", Verb::kShell},
      {"--help", Verb::kHelp},
  }};
  for (const auto& [name, verb] : kVerbs) {
    if (word == name) {
      return verb;
    }
  }
  throw UsageError("unknown command \"" + word + "\"");
}

}  // namespace

std::optional<int32_t> ParseLanguage(std::string_view code) {
  if (code.size() == 1 && code[0] >= '0' && code[0] <= '8') {
    return code[0] - '0';
  }
  std::string key;
  for (char c : code) {
    if (c == '_') {
      c = '-';
    }
    key.push_back(util::AsciiLower(c));
  }
  static const std::array<std::pair<std::string_view, int32_t>, 12> kNames = {{
      {"en", 0},
      {"de", 1},
      {"fr", 2},
      {"es", 3},
      {"it", 4},
      {"pt-br", 5},
      {"zh-cn", 6},
      {"zh-hans", 6},
      {"zh-tw", 7},
      {"zh-hk", 7},
      {"zh-hant", 7},
      {"ko", 8},
  }};
  for (const auto& [name, value] : kNames) {
    if (key == name) {
      return value;
    }
  }
  return std::nullopt;
}

Command ParseCommand(const std::vector<std::string>& words) {
  if (words.empty()) {
    throw UsageError("no command given");
  }
  Command command;
  command.verb = VerbOf(words[0]);
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      positional.push_back(word);
      continue;
    }
    std::optional<std::string> value;
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      return Command{};
    } else if ((value = OptionValue(words, i, "--lang"))) {
      command.language = LanguageOrThrow(*value);
    } else if (command.verb == Verb::kSettings && (value = OptionValue(words, i, "--load"))) {
      if (command.loadFile) {
        throw UsageError("--load may be given once");
      }
      command.loadFile = *value;
    } else if (command.verb == Verb::kSettings && (value = OptionValue(words, i, "--set"))) {
      command.assignments.push_back(Assignment(*value));
    } else if (command.verb == Verb::kSend && word == "--signin") {
      command.signIn = true;
    } else if (command.verb == Verb::kSend && (value = OptionValue(words, i, "--job"))) {
      if (command.jobFile) {
        throw UsageError("--job may be given once");
      }
      command.jobFile = *value;
    } else {
      throw UsageError("unknown option " + word + " for " + words[0]);
    }
  }
  switch (command.verb) {
    case Verb::kList:
      if (positional.size() > 1) {
        throw UsageError("ls takes at most one folder");
      }
      if (!positional.empty()) {
        command.folder = positional.front();
      }
      break;
    case Verb::kSend:
      if (command.jobFile && !positional.empty()) {
        throw UsageError("send takes either --job JOB.xml or files, not both");
      }
      if (!command.jobFile && positional.empty()) {
        throw UsageError("send needs files or --job JOB.xml");
      }
      command.files = std::move(positional);
      break;
    default:
      if (!positional.empty()) {
        throw UsageError(words[0] + " takes no argument \"" + positional.front() + "\"");
      }
      break;
  }
  return command;
}

Invocation ParseInvocation(const std::vector<std::string>& args) {
  Invocation invocation;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h") {
      return invocation;  // help, as a default Command is
    }
    if (auto path = OptionValue(args, i, "--plugin")) {
      if (path->empty()) {
        throw UsageError("--plugin needs a path");
      }
      invocation.pluginPath = *path;
    } else if (auto lang = OptionValue(args, i, "--lang")) {
      invocation.language = LanguageOrThrow(*lang);
    } else if (!word.empty() && word[0] == '-') {
      throw UsageError("unknown option " + word);
    } else {
      break;
    }
  }
  invocation.command = ParseCommand(
      std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()));
  return invocation;
}

std::vector<std::string> SplitShellLine(std::string_view line) {
  // A word is handed on as C text, which would end at the NUL.
  if (line.find('\0') != std::string_view::npos) {
    throw UsageError("the line holds a NUL character");
  }
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) {
        words.push_back(std::move(word));
        word.clear();
        inWord = false;
      }
      ++i;
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == '\'') {
      const auto end = line.find('\'', i + 1);
      if (end == std::string_view::npos) {
        throw UsageError("unterminated ' quote");
      }
      word.append(line.substr(i + 1, end - i - 1));
      inWord = true;
      i = end + 1;
    } else if (c == '"') {
      inWord = true;
      ++i;
      while (true) {
        if (i >= line.size()) {
          throw UsageError("unterminated \" quote");
        }
        const char d = line[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < line.size() &&
            (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '$' ||
             line[i + 1] == '`')) {
          word.push_back(line[i + 1]);
          i += 2;
        } else {
          word.push_back(d);
          ++i;
        }
      }
    } else if (c == '\\') {
      if (i + 1 < line.size()) {
        word.push_back(line[i + 1]);
      }
      inWord = true;
      i += 2;
    } else {
      word.push_back(c);
      inWord = true;
      ++i;
    }
  }
  if (inWord) {
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace quillbox::host
