#include "host/session.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <pugixml.hpp>

#include "host/errors.h"
#include "host/json.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/system.h"
#include "host/terminal_text.h"
#include "host/xml_texts.h"
#include "platform/text.h"

namespace quillbox::host {

namespace {

bool StdoutIsTerminal() {
  static const bool terminal = IsTerminal(stdout);
  return terminal;
}

// A text of the plug-in as it is to be printed: as it stands, but with its
// control characters escaped on a terminal.
std::string Shown(const std::string& text) {
  return StdoutIsTerminal() ? ForTerminal(text) : text;
}

// Prints a text of the plug-in, ending it with a line feed.
void PrintText(const std::string& text) {
  std::string shown = Shown(text);
  if (shown.empty() || shown.back() != '\n') {
    shown.push_back('\n');
  }
  WriteText(stdout, shown);
}

// Writes a message of the host to standard error, on its own line.
void Complain(const std::string& message) {
  WriteText(stderr, "dpa-host: " + message + "\n");
}

// The files of `send FILE...` as absolute paths, each checked to be a
// readable regular file whose name survives the trip through UTF-16.
std::vector<std::filesystem::path> ResolveFiles(const std::vector<std::string>& files) {
  std::vector<std::filesystem::path> resolved;
  for (const auto& file : files) {
    CheckRegularFile(file);
    std::error_code error;
    auto path = std::filesystem::absolute(PathFromUtf8(file), error).lexically_normal();
    if (error) {
      throw HostError("cannot send " + file + ": " + error.message());
    }
    // The job carries UTF-16 text; a name that is not UTF-8 would arrive
    // as a different name and the plug-in would look for another file.
    if (!IsValidUtf8(Utf8Path(path))) {
      throw HostError("cannot send " + file + ": its path is not valid UTF-8");
    }
    resolved.push_back(std::move(path));
  }
  return resolved;
}

// Line ends as an XML reader gives them back: CR LF and a lone CR become LF.
std::string NormalizeLineEnds(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Writes one JSON document on its own line.
void PrintJson(const JsonWriter& json) {
  std::fputs(json.Text().c_str(), stdout);
  std::fputc('\n', stdout);
}

// Writes an array of what `write` makes of each element child of the root
// of an XML text the plug-in returned, or null when the text is not XML.
template <typename Fn>
void WriteTopElements(JsonWriter& json, const std::string& text, Fn&& write) {
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) {
    json.Null();
    return;
  }
  json.BeginArray();
  for (const pugi::xml_node node : document.document_element().children()) {
    if (node.type() == pugi::node_element) {
      write(node);
    }
  }
  json.EndArray();
}

std::string QuillboxConfigFile() {
  try {
    return Utf8Path(ConfigHome() / "quillbox" / "quillbox.conf");
  } catch (const std::exception&) {
    return "~/.config/quillbox/quillbox.conf";
  }
}

}  // namespace

Session::Session(const PluginExports& api, int32_t language)
    : api_(api), defaultLanguage_(language) {}

Session::~Session() {
  if (language_) {
    api_.Uninitialize();
  }
}

void Session::Initialize(int32_t language) {
  api_.Initialize(language, 0);
  language_ = language;
  if (storedText_ && !storedText_->empty()) {
    HandOver(*storedText_);
  }
}

int Session::Start() {
  try {
    api_.Initialize(defaultLanguage_, 0);
    language_ = defaultLanguage_;
    uniqueId_ = TakeHostText(api_.GetUniqueID());
    store_.emplace(ConfigHome(), uniqueId_);
    storedText_ = store_->Read();
    // A stored text the plug-in did not take would be replaced by the
    // plug-in's defaults at the next store, losing every value in it; the
    // run ends instead, and the file stays for the user to mend.
    if (storedText_ && !storedText_->empty() && !HandOver(*storedText_)) {
      throw HostError("the plug-in did not take the stored settings in " +
                      Utf8Path(store_->Path()) +
                      " (its settings stayed as they were); the file is kept as it is: correct "
                      "or remove it");
    }
    return kExitOk;
  } catch (const std::exception& e) {
    Complain(e.what());
    return kExitHost;
  }
}

bool Session::HandOver(const std::string& text) {
  const std::string before = CurrentSettings();
  api_.SetSettings(FromUtf8(text).c_str());
  const std::string after = CurrentSettings();
  return after != before || after == text;
}

int Session::Run(const Command& command) {
  try {
    const int32_t language = command.language.value_or(defaultLanguage_);
    if (language_ != language) {
      Initialize(language);
    }
    const int status = Dispatch(command);
    FlushOutput();
    return status;
  } catch (const std::exception& e) {
    FlushOutput();
    Complain(e.what());
    return kExitHost;
  }
}

int Session::Dispatch(const Command& command) {
  switch (command.verb) {
    case Verb::kHelp:
      if (command.helpTopic) {
        const std::string_view help = CommandHelp(*command.helpTopic);
        std::fwrite(help.data(), 1, help.size(), stdout);
      } else {
        std::fputs(kUsage, stdout);
      }
      return kExitOk;
    case Verb::kInfo:
      return Info(command);
    case Verb::kSettings:
      return Settings(command);
    case Verb::kList:
      return List(command);
    case Verb::kMetadata:
      return Metadata(command);
    case Verb::kSend:
      return Send(command);
    case Verb::kSignIn:
      return SignIn(command);
    case Verb::kShell:
      std::fputs("dpa-host: a shell cannot run inside a shell\n", stderr);
      return kExitUsage;
  }
  return kExitUsage;
}

int Session::Info(const Command& command) {
  const std::string displayName = TakeHostText(api_.GetDisplayName());
  const std::string description = TakeHostText(api_.GetDescription());
  const std::string uniqueId = TakeHostText(api_.GetUniqueID());
  bool capable[4] = {};
  for (uint32_t code = 1; code <= 4; ++code) {
    capable[code - 1] = api_.IsCapable(code) != 0;
  }
  const int32_t types = api_.GetSupportedDocTypes();
  if (command.output.json) {
    JsonWriter json;
    json.BeginObject().Key("command").String("info");
    json.Key("displayName").String(displayName);
    json.Key("description").String(description);
    json.Key("uniqueId").String(uniqueId);
    json.Key("capabilities").BeginObject();
    for (uint32_t code = 1; code <= 4; ++code) {
      json.Key(std::to_string(code)).Bool(capable[code - 1]);
    }
    json.EndObject();
    // A bit mask: unsigned, so every bit reads as set.
    json.Key("documentTypes").Number(static_cast<uint32_t>(types));
    PrintJson(json.EndObject());
    return kExitOk;
  }
  WriteText(stdout, "Display name:   " + Shown(displayName) + "\n");
  WriteText(stdout, "Description:    " + Shown(description) + "\n");
  WriteText(stdout, "Unique id:      " + Shown(uniqueId) + "\n");
  std::string capabilities;
  for (uint32_t code = 1; code <= 4; ++code) {
    capabilities +=
        (code > 1 ? ", " : "") + std::to_string(code) + (capable[code - 1] ? " yes" : " no");
  }
  std::printf("Capabilities:   %s\n", capabilities.c_str());
  std::printf("Document types: 0x%08" PRIx32 " (%" PRId32 ")\n", static_cast<uint32_t>(types),
              types);
  return kExitOk;
}

std::string Session::CurrentSettings() {
  return TakeHostText(api_.GetSettings());
}

void Session::StoreSettings() {
  const std::string text = CurrentSettings();
  store_->Write(text);
  storedText_ = text;
}

int Session::Settings(const Command& command) {
  const bool change = command.loadFile || !command.assignments.empty();
  if (command.loadFile && !HandOver(ReadTextFile(PathFromUtf8(*command.loadFile)))) {
    throw HostError("the plug-in did not take the settings text in " + *command.loadFile +
                    " (its settings stayed as they were); nothing is stored");
  }
  for (const auto& [name, value] : command.assignments) {
    const std::string edited = SetDestinationProperty(CurrentSettings(), name, value);
    api_.SetSettings(FromUtf8(edited).c_str());
  }
  if (change) {
    StoreSettings();
    // The plug-in has no way to report a settings text it could not read;
    // say so when a value did not arrive, rather than let it seem set.
    for (const auto& [name, value] : command.assignments) {
      if (DestinationProperty(*storedText_, name) != NormalizeLineEnds(value)) {
        Complain("warning: the plug-in's settings do not hold the new " + name);
      }
    }
  }
  const std::string settings = CurrentSettings();
  const std::string summary = TakeHostText(api_.GetSettingsSummary());
  if (command.output.json) {
    JsonWriter json;
    json.BeginObject().Key("command").String("settings");
    json.Key("settings").String(settings);
    json.Key("summary").String(summary);
    json.Key("storedIn");
    if (change) {
      json.String(Utf8Path(store_->Path()));
    } else {
      json.Null();
    }
    PrintJson(json.EndObject());
    return kExitOk;
  }
  PrintText(settings);
  WriteText(stdout, "Summary: " + Shown(summary) + "\n");
  if (change) {
    WriteText(stdout, "Settings stored in " + Utf8Path(store_->Path()) + "\n");
  }
  return kExitOk;
}

int Session::List(const Command& command) {
  const std::string list = TakeHostText(api_.GetFileList(FromUtf8(command.folder).c_str()));
  if (!command.output.json) {
    PrintText(list);
    return kExitOk;
  }
  JsonWriter json;
  json.BeginObject().Key("command").String("ls");
  json.Key("folder").String(command.folder);
  json.Key("fileList").String(list);
  json.Key("entries");
  WriteTopElements(json, list, [&](const pugi::xml_node& node) {
    json.BeginObject().Key("type").String(node.name()).Key("name");
    if (const auto name = node.attribute("name")) {
      json.String(name.value());
    } else {
      json.Null();
    }
    json.EndObject();
  });
  PrintJson(json.EndObject());
  return kExitOk;
}

int Session::Metadata(const Command& command) {
  const std::string definition = TakeHostText(api_.GetMetaDataDefinition());
  if (!command.output.json) {
    PrintText(definition);
    return kExitOk;
  }
  JsonWriter json;
  json.BeginObject().Key("command").String("metadata");
  json.Key("definition").String(definition);
  json.Key("fields");
  WriteTopElements(json, definition, [&](const pugi::xml_node& node) {
    json.BeginObject().Key("type").String(node.name()).Key("values").BeginObject();
    std::vector<std::string> seen;
    for (const pugi::xml_node value : node.children()) {
      // A name given twice keeps its first text: a JSON object holds each
      // name once.
      if (value.type() != pugi::node_element ||
          std::find(seen.begin(), seen.end(), value.name()) != seen.end()) {
        continue;
      }
      seen.emplace_back(value.name());
      json.Key(value.name()).String(value.child_value());
    }
    json.EndObject().EndObject();
  });
  PrintJson(json.EndObject());
  return kExitOk;
}

void Session::HintAtFailure(FailedStep step) {
  FailureContext context;
  context.uniqueId = uniqueId_;
  context.step = step;
  context.signedIn = signedIn_;
  if (const char* url = std::getenv("QUILLBOX_SERVICE_URL"); url != nullptr) {
    context.serviceUrl = url;
  }
  context.configFile = QuillboxConfigFile();
  for (const auto& line : FailureHints(context)) {
    Complain(line);
  }
}

bool Session::ConfigureAndStore() {
  FlushOutput();
  if (api_.ShowConfigUI(nullptr) != 0) {
    HintAtFailure(FailedStep::kSignIn);
    return false;
  }
  // Kept once set: a later sign-in that fails leaves Quillbox's earlier one
  // in place.
  signedIn_ = true;
  // The configuration may have changed the settings; a host stores them
  // after the configuration closes.
  StoreSettings();
  return true;
}

int Session::Send(const Command& command) {
  const bool json = command.output.json;
  std::optional<bool> signedIn;
  if (command.signIn) {
    // The sign-in lives in the loaded plug-in, so the send that follows in
    // this process uses it.
    signedIn = ConfigureAndStore();
    if (!json) {
      std::puts(*signedIn ? "signed in" : "not signed in");
    }
  }
  int32_t result = 1;
  bool stopped = false;
  if (!signedIn || *signedIn) {
    const std::string job = command.jobFile ? ReadTextFile(PathFromUtf8(*command.jobFile))
                                            : BuildJobDescription(ResolveFiles(command.files));
    const std::u16string text = FromUtf8(job);
    FlushOutput();
    // With --json standard output holds the document alone, so the
    // progress goes to standard error.
    std::FILE* progress = command.output.quiet ? nullptr : json ? stderr : stdout;
    ProgressDisplay display(progress, progress == nullptr ? 0 : TerminalColumns(progress));
    {
      SendGuard guard(display);
      result = api_.SendDocument(text.c_str(), &SendGuard::Callback, 0);
      stopped = guard.StopRequested();
    }
    display.Finish();
    if (stopped) {
      std::fputs("dpa-host: the job was stopped at your request\n", stderr);
    } else if (result != 0) {
      HintAtFailure(FailedStep::kSend);
    }
  }
  if (json) {
    JsonWriter out;
    out.BeginObject().Key("command").String("send").Key("signedIn");
    if (signedIn) {
      out.Bool(*signedIn);
    } else {
      out.Null();
    }
    out.Key("sent").Bool(result == 0).Key("stopped").Bool(stopped);
    PrintJson(out.EndObject());
  } else if (!signedIn || *signedIn) {
    std::puts(result == 0 ? "sent" : "not sent");
  }
  return result == 0 ? kExitOk : kExitPluginFailed;
}

int Session::SignIn(const Command& command) {
  const bool signedIn = ConfigureAndStore();
  if (command.output.json) {
    JsonWriter json;
    json.BeginObject().Key("command").String("signin").Key("signedIn").Bool(signedIn);
    PrintJson(json.EndObject());
  } else {
    std::puts(signedIn ? "signed in" : "not signed in");
  }
  return signedIn ? kExitOk : kExitPluginFailed;
}

int Session::RunShell(std::FILE* in, OutputMode defaults) {
  int status = kExitOk;
  const bool interactive = IsTerminal(in);
  std::string line;
  while (true) {
    if (interactive) {
      std::fputs("dpa-host> ", stderr);
    }
    // Standard input is read through stdio, which a plug-in reading the
    // same stream (a console sign-in) shares, so neither loses lines.
    if (!ReadLine(in, line)) {
      break;
    }
    std::vector<std::string> words;
    try {
      words = SplitShellLine(line);
    } catch (const UsageError& e) {
      Complain(e.what());
      status = kExitUsage;
      continue;
    }
    if (words.empty()) {
      continue;
    }
    if (words.size() == 1 && (words[0] == "quit" || words[0] == "exit")) {
      break;
    }
    Command command;
    try {
      command = ParseCommand(words);
    } catch (const CommandUsageError& e) {
      Complain(std::string(e.what()) + " (\"help " + words[0] + "\" shows its usage)");
      status = kExitUsage;
      continue;
    } catch (const UsageError& e) {
      Complain(std::string(e.what()) + " (\"help\" lists the commands)");
      status = kExitUsage;
      continue;
    }
    command.output.json = command.output.json || defaults.json;
    command.output.quiet = command.output.quiet || defaults.quiet;
    status = Run(command);
  }
  return status;
}

}  // namespace quillbox::host
