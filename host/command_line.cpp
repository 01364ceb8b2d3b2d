/*
 * Turns command lines into Command and Invocation values and holds the help texts shown for them.
 * ParseInvocation reads the options before the command, then gives the remaining words to
 * ParseCommand, which finds the verb and has ParseArguments read that verb's options and
 * arguments. SplitShellLine makes the same kind of word list from one line of text, so its result
 * can go to ParseCommand too. A wrong line leaves as a UsageError, or as a CommandUsageError
 * carrying the verb once the command is known. Nothing is carried from one call to the next; the
 * tables are constant and the joined help texts are built once.
 */
#include "host/command_line.h"

#include <array>
#include <iterator>
#include <vector>

#include "host/errors.h"
#include "host/xml_texts.h"
#include "util/ascii.h"

namespace quillbox::host {

// The language codes stand here, in LanguageOrThrow's message and in ParseLanguage's table as
// separate copies, so a new language has to be added to all three. The table also takes a few
// spellings that the texts leave out, such as zh-hant.
const char kUsage[] =
    "Usage: dpa-host [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Loads a destination plug-in and drives it through its DPA_ entry points.\n"
    "\n"
    "Commands (dpa-host help COMMAND, or COMMAND --help, shows the help of one):\n"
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
    "  help [COMMAND]             this text, or the help of COMMAND\n"
    "\n"
    "Options (before the command, or after it):\n"
    "  --plugin PATH  the plug-in to load (default: Quillbox.dpm beside dpa-host);\n"
    "                 before the command only\n"
    "  --lang CODE    the language for DPA_Initialize: en, de, fr, es, it, pt-BR, zh-CN,\n"
    "                 zh-TW, ko, or the host's code 0-8 (default: en)\n"
    "  --json         the result as one JSON document on standard output (info, settings,\n"
    "                 ls, metadata, send, signin; in a shell one line per command);\n"
    "                 strings are ASCII with \\u escapes; errors stay text on standard\n"
    "                 error, and the progress of a send goes there too\n"
    "  -q, --quiet    no progress, only the results and errors\n"
    "  -h, --help     this text, or after a command its help\n"
    "\n"
    "Examples:\n"
    "  dpa-host info --lang de\n"
    "  dpa-host settings --set RemoteFolder=$HOME/Scans\n"
    "  dpa-host send --signin scan1.pdf scan2.jpg\n"
    "  dpa-host --json ls Invoices\n"
    "  printf 'signin\\nsend a.pdf\\nsend b.pdf\\n' | dpa-host shell\n"
    "\n"
    "Ctrl-C during a send asks the plug-in to stop the job; a second one quits.\n"
    "The settings text is kept in $XDG_CONFIG_HOME/dpa-host/ID.xml (default\n"
    "~/.config/dpa-host/), where ID is the plug-in's unique id.\n"
    "\n"
    "Exit status:\n"
    "  0    success (sent; signed in)\n"
    "  1    the plug-in reported failure (not sent; sign-in failed; the job was stopped)\n"
    "  2    usage error (a wrong command line)\n"
    "  3    the plug-in cannot be loaded (no such file, load failure, missing export)\n"
    "  4    a file the host reads or writes cannot be used (job, settings, stored settings,\n"
    "       its output), or the plug-in did not take a settings text\n"
    "  130  a second Ctrl-C during a send\n"
    "  A shell ends with the status of its last command.\n";

namespace {

// Every command's help: usage lines, then the rest.
struct HelpEntry {
  Verb verb;
  std::string_view name;
  // Ends with its own newline, because CommandSynopsis hands it out alone while HelpText puts
  // `rest` straight after it.
  std::string_view synopsis;
  // Starts with a newline, which makes the blank line below the synopsis when HelpText joins the
  // two.
  std::string_view rest;
};

constexpr std::string_view kCommonOptions =
    "Common options: --plugin PATH (before the command), --lang CODE, --json, --quiet\n"
    "(dpa-host --help).\n";

// HelpOf searches this table by verb and falls back to the last row, so the help row has to stay
// last. A new command needs a row here as well as one in VerbOf's table; without it the command
// would show the name and synopsis of help.
const HelpEntry kCommandHelp[] = {
    {Verb::kInfo, "info", "Usage: dpa-host [OPTIONS] info [--json]\n",
     "\n"
     "Shows the plug-in's identity: display name, description, unique id, whether it\n"
     "has capabilities 1 to 4, and the bit mask of the document types it takes.\n"
     "With --json: {\"command\":\"info\",\"displayName\":...,\"description\":...,\n"
     "\"uniqueId\":...,\"capabilities\":{\"1\":true,...},\"documentTypes\":MASK} (MASK\n"
     "unsigned).\n"
     "\n"
     "Examples:\n"
     "  dpa-host info\n"
     "  dpa-host info --lang de\n"
     "  dpa-host --plugin ./Other.dpm info --json\n"
     "\n"
     "Exit status: 0; 3 the plug-in cannot be loaded; 4 its stored settings or the\n"
     "output cannot be used.\n"},
    {Verb::kSettings, "settings",
     "Usage: dpa-host [OPTIONS] settings [--load FILE] [--set NAME=VALUE]... [--json]\n",
     "\n"
     "Without options, shows the plug-in's settings text and its summary. --load\n"
     "hands the settings text in FILE (UTF-8) to the plug-in; --set sets the\n"
     "property NAME of its DestinationSettings section (repeatable, after --load).\n"
     "After a change the new settings text is stored, and handed to the plug-in\n"
     "at the start of every later run. Quillbox's properties: RemoteFolder (the\n"
     "base folder of jobs and listings) and UserName.\n"
     "With --json: {\"command\":\"settings\",\"settings\":TEXT,\"summary\":TEXT,\n"
     "\"storedIn\":PATH or null}.\n"
     "\n"
     "Examples:\n"
     "  dpa-host settings\n"
     "  dpa-host settings --set RemoteFolder=$HOME/Scans --set \"UserName=Ann Lee\"\n"
     "  dpa-host settings --load saved.xml\n"
     "\n"
     "Exit status: 0; 4 FILE or the stored settings cannot be used, or the plug-in\n"
     "did not take the text (then nothing is stored); 2 a wrong NAME=VALUE.\n"},
    {Verb::kList, "ls", "Usage: dpa-host [OPTIONS] ls [FOLDER] [--json]\n",
     "\n"
     "Shows the plug-in's file list (an XML text) of FOLDER, a folder relative to\n"
     "its base folder (the RemoteFolder setting); without FOLDER, of the base\n"
     "folder itself.\n"
     "With --json: {\"command\":\"ls\",\"folder\":FOLDER,\"fileList\":TEXT,\n"
     "\"entries\":[{\"type\":\"File\" or \"Folder\",\"name\":NAME},...]} (entries is\n"
     "null when the text is not XML).\n"
     "\n"
     "Examples:\n"
     "  dpa-host ls\n"
     "  dpa-host ls Invoices/2024\n"
     "  dpa-host ls --json | python3 -c 'import json,sys; "
     "print(json.load(sys.stdin)[\"entries\"])'\n"
     "\n"
     "Exit status: 0; 3 the plug-in cannot be loaded; 4 the stored settings or the\n"
     "output cannot be used.\n"},
    {Verb::kMetadata, "metadata", "Usage: dpa-host [OPTIONS] metadata [--json]\n",
     "\n"
     "Shows the plug-in's metadata definition (an XML text).\n"
     "With --json: {\"command\":\"metadata\",\"definition\":TEXT,\"fields\":[{\"type\":\n"
     "ELEMENT,\"values\":{NAME:TEXT,...}},...]} (fields is null when the text is not\n"
     "XML).\n"
     "\n"
     "Examples:\n"
     "  dpa-host metadata\n"
     "  dpa-host metadata --json\n"
     "\n"
     "Exit status: 0; 3 the plug-in cannot be loaded; 4 the stored settings or the\n"
     "output cannot be used.\n"},
    {Verb::kSend, "send",
     "Usage: dpa-host [OPTIONS] send [--signin] [--json] FILE...\n"
     "       dpa-host [OPTIONS] send [--signin] [--json] --job JOB.xml\n",
     "\n"
     "Sends the files as one job, each under its base name, or the job description\n"
     "in JOB.xml as it stands (its Folder elements make folders below the base\n"
     "folder). Shows the progress (a bar on a terminal, one line per step\n"
     "otherwise), then \"sent\" or \"not sent\".\n"
     "\n"
     "Options:\n"
     "  --signin      sign in first, in the same loaded plug-in, and send only when\n"
     "                that worked. A sign-in lasts as long as the plug-in stays\n"
     "                loaded, so a plug-in such as Quillbox needs it in every run\n"
     "                (or one `signin` in a shell)\n"
     "  --job FILE    the job description to send\n"
     "  --quiet       no progress\n"
     "  --json        {\"command\":\"send\",\"signedIn\":true, false or null (no\n"
     "                --signin),\"sent\":BOOL,\"stopped\":BOOL}; the progress goes to\n"
     "                standard error\n"
     "\n"
     "Ctrl-C asks the plug-in to stop the job (status 1); a second Ctrl-C quits.\n"
     "\n"
     "Examples:\n"
     "  dpa-host send --signin scan1.pdf scan2.jpg\n"
     "  dpa-host send --signin --job job.xml\n"
     "  dpa-host --quiet send --signin scan.pdf\n"
     "  dpa-host send --signin --json scan.pdf > result.json\n"
     "\n"
     "Exit status: 0 sent; 1 not signed in, not sent or stopped; 4 a file or the job\n"
     "cannot be read; 3 the plug-in cannot be loaded; 130 a second Ctrl-C.\n"},
    {Verb::kSignIn, "signin", "Usage: dpa-host [OPTIONS] signin [--json]\n",
     "\n"
     "Opens the plug-in's configuration: Quillbox signs in to Evernote, in a\n"
     "window when there is a display, else in the console (it prints an address\n"
     "to open in a browser and reads the address you end on). The settings are\n"
     "stored after a success. The sign-in lasts as long as the plug-in stays\n"
     "loaded: use it in a shell, or send --signin.\n"
     "With --json: {\"command\":\"signin\",\"signedIn\":BOOL}.\n"
     "\n"
     "Examples:\n"
     "  dpa-host signin --json\n"
     "  printf 'signin\\nsend scan.pdf\\n' | dpa-host shell\n"
     "  QUILLBOX_UI=console dpa-host shell   (the console form, with a display too)\n"
     "\n"
     "Exit status: 0 signed in; 1 not signed in; 4 the settings cannot be stored.\n"},
    {Verb::kShell, "shell", "Usage: dpa-host [OPTIONS] shell\n",
     "\n"
     "Reads commands from standard input, one per line (the words as a POSIX shell\n"
     "splits plain words: quotes, backslashes, # comments), and runs them all in\n"
     "one loaded plug-in, so a sign-in serves the sends that follow. \"quit\",\n"
     "\"exit\" or the end of input ends it. The options given before shell apply\n"
     "to every line; --json gives one JSON document per line.\n"
     "\n"
     "Examples:\n"
     "  dpa-host shell                    then: signin, send a.pdf, send b.pdf, quit\n"
     "  printf 'signin\\nsend a.pdf\\n' | dpa-host --quiet shell\n"
     "\n"
     "Exit status: that of the last command run (2 for a wrong last line).\n"},
    {Verb::kHelp, "help", "Usage: dpa-host help [COMMAND]\n",
     "\n"
     "Shows the whole usage, or the help of COMMAND (as COMMAND --help does).\n"
     "\n"
     "Examples:\n"
     "  dpa-host help\n"
     "  dpa-host help send\n"
     "\n"
     "Exit status: 0; 2 an unknown COMMAND.\n"},
};

// Finds the row by a linear search. The reference points into a constant table, so the views taken
// from it by CommandName and CommandSynopsis stay valid after the call.
const HelpEntry& HelpOf(Verb verb) {
  for (const auto& entry : kCommandHelp) {
    if (entry.verb == verb) {
      return entry;
    }
  }
  // A verb without a row gets the last one, help, so callers need no check for a missing entry.
  return kCommandHelp[std::size(kCommandHelp) - 1];
}

std::string HelpText(Verb verb) {
  const HelpEntry& entry = HelpOf(verb);
  std::string text(entry.synopsis);
  text += entry.rest;
  // Help itself leaves out the common options; every other command's text ends with them after a
  // blank line.
  if (verb != Verb::kHelp) {
    text += "\n";
    text += kCommonOptions;
  }
  return text;
}

}  // namespace

// Returns a view of a text that lives as long as the program, so the caller may keep it without
// copying.
std::string_view CommandHelp(Verb verb) {
  // The joined texts need an owner that outlives the returned views. They are built on the first
  // call and not changed afterwards, since a reallocation or an edit would leave earlier views
  // dangling.
  static const std::vector<std::string> kTexts = [] {
    std::vector<std::string> texts;
    for (const auto& entry : kCommandHelp) {
      texts.push_back(HelpText(entry.verb));
    }
    return texts;
  }();
  // The texts were pushed in table order, so index i names the same command in both.
  for (std::size_t i = 0; i < std::size(kCommandHelp); ++i) {
    if (kCommandHelp[i].verb == verb) {
      return kTexts[i];
    }
  }
  // Unlike HelpOf, a verb without a row gets the whole usage here.
  return kUsage;
}

std::string_view CommandName(Verb verb) {
  return HelpOf(verb).name;
}

std::string_view CommandSynopsis(Verb verb) {
  return HelpOf(verb).synopsis;
}

namespace {

// Matches "--name VALUE" and "--name=VALUE"; advances `i` past the value.
std::optional<std::string> OptionValue(const std::vector<std::string>& words, std::size_t& i,
                                       std::string_view name) {
  // The reference stays on the option's own word even after `i` moves on to its value.
  const std::string& word = words[i];
  if (word == name) {
    // The option is the last word, so there is no next word to take.
    if (i + 1 >= words.size()) {
      throw UsageError(std::string(name) + " needs a value");
    }
    // Leaves `i` on the value, and the caller's own loop step then moves past it. The next word is
    // taken whatever it looks like: "--job --json" makes "--json" the file name.
    ++i;
    return words[i];
  }
  // The character after the name must be '=', so "--language" is not taken for "--lang". With
  // "--set=A=B" the name has 5 characters, word[5] is '=' and the value is "A=B". "--lang=" gives
  // an empty value, which still counts as found.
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

// Splits and checks one --set value while the command line is parsed, so a bad name or value is
// reported as a usage error before any command runs.
std::pair<std::string, std::string> Assignment(const std::string& text) {
  // The first '=' divides the text, so the value may hold more of them: "A=B=C" gives the name "A"
  // and the value "B=C". "A=" gives an empty value, which is accepted.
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
    // Plain char may be signed, and then a UTF-8 byte such as 0xC3 would be negative and pass for
    // a control character. The cast keeps bytes from 0x80 up out of the test below. Tab, line feed
    // and carriage return are let through because they are the only characters under 0x20 that XML
    // 1.0 allows.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      throw UsageError("the value of " + name + " holds a control character");
    }
  }
  return {std::move(name), std::move(value)};
}

// Serves both the command word and the topic of "help COMMAND". The match is exact, letter case
// included.
Verb VerbOf(const std::string& word) {
  // The array size must equal the number of rows. A size too large would leave rows with an empty
  // name, and an empty word would then match one of them.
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

// Takes a single digit from 0 to 8 or a language name, and returns nullopt for the rest, so the
// caller decides whether that is an error. LanguageOrThrow makes it one.
std::optional<int32_t> ParseLanguage(std::string_view code) {
  // The size test keeps longer numbers out: "08" goes on to the name search and is not found.
  if (code.size() == 1 && code[0] >= '0' && code[0] <= '8') {
    return code[0] - '0';
  }
  std::string key;
  // Brings the code to the table's form, lower case with hyphens, so "pt_BR", "PT-BR" and "pt-br"
  // all become "pt-br" and give 5. Nothing is cut off: "de_DE" becomes "de-de", which has no row.
  for (char c : code) {
    if (c == '_') {
      c = '-';
    }
    key.push_back(util::AsciiLower(c));
  }
  // The names must be lower case with '-', since they are compared with the normalised key.
  // Several names may share a code, as zh-cn and zh-hans do with 6. As in VerbOf, the size has to
  // match the rows, or an empty code would be found.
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

namespace {

// The options every command takes; true when `word` was one of them.
bool CommonOption(const std::vector<std::string>& words, std::size_t& i, Command& command) {
  // On a false return neither `i` nor `command` has changed, so the caller can go on to test the
  // same word against its own options. When --lang is repeated the last one counts.
  const std::string& word = words[i];
  if (word == "--json") {
    command.output.json = true;
  } else if (word == "--quiet" || word == "-q") {
    command.output.quiet = true;
  } else if (auto value = OptionValue(words, i, "--lang")) {
    command.language = LanguageOrThrow(*value);
  } else {
    return false;
  }
  return true;
}

// Goes through the words once, storing options as they come and collecting the arguments. How many
// arguments are allowed is checked after the loop, so options and arguments may be mixed in any
// order.
Command ParseArguments(const std::vector<std::string>& words, Verb verb) {
  Command command;
  command.verb = verb;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  // Word 0 is the command itself, which ParseCommand has already resolved to `verb`.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    // An empty word and a lone "-" count as arguments, and so does everything after "--". That
    // makes "send -- -scan.pdf" send a file whose name starts with a hyphen.
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      positional.push_back(word);
      continue;
    }
    // Set inside the conditions below. They test whether the option was found, not whether its
    // text is empty, so "--load=" is still recognised as --load.
    std::optional<std::string> value;
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      // Starts from a fresh Command, so what was read before --help is dropped and the words after
      // it are not looked at. A wrong option that comes earlier has already thrown. For help
      // itself the topic stays unset.
      Command help;
      if (verb != Verb::kHelp) {
        help.helpTopic = verb;
      }
      return help;
    } else if (CommonOption(words, i, command)) {
      continue;
    } else if (verb == Verb::kSettings && (value = OptionValue(words, i, "--load"))) {
      if (command.loadFile) {
        throw UsageError("--load may be given once");
      }
      command.loadFile = *value;
    } else if (verb == Verb::kSettings && (value = OptionValue(words, i, "--set"))) {
      // Repeated --set options are kept in the order given, duplicates included.
      command.assignments.push_back(Assignment(*value));
    } else if (verb == Verb::kSend && word == "--signin") {
      command.signIn = true;
    } else if (verb == Verb::kSend && (value = OptionValue(words, i, "--job"))) {
      if (command.jobFile) {
        throw UsageError("--job may be given once");
      }
      command.jobFile = *value;
    } else {
      throw UsageError("unknown option " + word + " for " + words[0]);
    }
  }
  // Checks the number of arguments for each verb; from here on `positional` is complete.
  switch (verb) {
    case Verb::kHelp:
      if (positional.size() > 1) {
        throw UsageError("help takes at most one command");
      }
      if (!positional.empty()) {
        command.helpTopic = VerbOf(positional.front());
      }
      break;
    case Verb::kList:
      if (positional.size() > 1) {
        throw UsageError("ls takes at most one folder");
      }
      if (!positional.empty()) {
        command.folder = positional.front();
      }
      break;
    case Verb::kSend:
      // This check and the next together leave exactly one source for the job: either a job file
      // or at least one file name.
      if (command.jobFile && !positional.empty()) {
        throw UsageError("send takes either --job JOB.xml or files, not both");
      }
      if (!command.jobFile && positional.empty()) {
        throw UsageError("send needs files or --job JOB.xml");
      }
      command.files = std::move(positional);
      break;
    // The verbs without a case of their own take no arguments, so the first one found is reported.
    default:
      if (!positional.empty()) {
        throw UsageError(words[0] + " takes no argument \"" + positional.front() + "\"");
      }
      break;
  }
  return command;
}

}  // namespace

// Expects the command as the first word, with no program name and no options before it. An empty
// list is an error, so a caller reading lines has to skip the blank ones itself.
Command ParseCommand(const std::vector<std::string>& words) {
  if (words.empty()) {
    throw UsageError("no command given");
  }
  // Kept outside the try block: for an unknown command there is no verb to attach, so that error
  // stays a plain UsageError.
  const Verb verb = VerbOf(words[0]);
  try {
    return ParseArguments(words, verb);
  } catch (const CommandUsageError&) {
    throw;
  } catch (const UsageError& e) {
    // Adds the verb to the message so that a handler can tell which command was misused. A wrong
    // topic, as in "help foo", also arrives here and carries the help verb.
    throw CommandUsageError(e.what(), verb);
  }
}

// Expects the arguments without the program name. Options before the command are stored in the
// Invocation and those after it in its Command; the two sets are not merged here.
Invocation ParseInvocation(const std::vector<std::string>& args) {
  Invocation invocation;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h") {
      return invocation;  // help, as a default Command is
    }
    // A new Command for each word, used only to receive what CommonOption writes. Its language is
    // therefore set only when this very word was --lang, and a later --quiet cannot erase an
    // earlier language.
    Command global;
    if (auto path = OptionValue(args, i, "--plugin")) {
      if (path->empty()) {
        throw UsageError("--plugin needs a path");
      }
      invocation.pluginPath = *path;
    } else if (CommonOption(args, i, global)) {
      if (global.language) {
        invocation.language = global.language;
      }
      // The flags can only be switched on: a word that did not set one leaves the earlier value in
      // place.
      invocation.output.json = invocation.output.json || global.output.json;
      invocation.output.quiet = invocation.output.quiet || global.output.quiet;
    } else if (!word.empty() && word[0] == '-') {
      throw UsageError("unknown option " + word);
    } else {
      // The first word without a leading hyphen is the command, and `i` stays on it. An empty word
      // stops here too and is then refused as an unknown command.
      break;
    }
  }
  // If the options used up all the words, this range is empty and ParseCommand reports that no
  // command was given.
  invocation.command = ParseCommand(
      std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()));
  return invocation;
}

// Splits as a POSIX shell does for plain words, without expanding variables or patterns: $HOME
// stays as written. Quoted and bare pieces that touch form one word, so a"b c"'d' gives "ab cd". A
// blank line or one with just a comment gives an empty list.
std::vector<std::string> SplitShellLine(std::string_view line) {
  // A word is handed on as C text, which would end at the NUL.
  if (line.find('\0') != std::string_view::npos) {
    throw UsageError("the line holds a NUL character");
  }
  std::vector<std::string> words;
  std::string word;
  // Tells a word that has begun but is still empty from no word at all. Without it, '' or "" would
  // vanish instead of giving an empty argument.
  bool inWord = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // Carriage return counts as a space, so a line ending in CR LF leaves no stray character on
    // its last word.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) {
        words.push_back(std::move(word));
        // A moved-from string has an unspecified content, so it has to be emptied before the next
        // word is built in it.
        word.clear();
        inWord = false;
      }
      ++i;
    } else if (c == '#' && !inWord) {
      // A comment starts only where a word could start; in "a#b" the '#' is an ordinary character.
      break;
    } else if (c == '\'') {
      const auto end = line.find('\'', i + 1);
      if (end == std::string_view::npos) {
        throw UsageError("unterminated ' quote");
      }
      // Takes what lies between the quotes as it stands, backslashes included. For 'ab' at i = 0
      // the closing quote is at 3, so this copies 2 characters from position 1.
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
        // Inside double quotes a backslash escapes just these four characters; before any other it
        // is kept, so "a\n" yields a, backslash, n. A backslash at the very end of the line is
        // also kept, and the next turn then reports the missing quote.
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
      // After a trailing backslash this goes one past the end, which the loop's `<` test handles.
      i += 2;
    } else {
      word.push_back(c);
      inWord = true;
      ++i;
    }
  }
  // A word that runs to the end of the line has met no space to close it, so it is added here.
  if (inWord) {
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace quillbox::host
