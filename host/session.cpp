#include "host/session.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/errors.h"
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
  const std::string shown = Shown(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  if (shown.empty() || shown.back() != '\n') {
    std::fputc('\n', stdout);
  }
}

// The files of `send FILE...` as absolute paths, each checked to be a
// readable regular file whose name survives the trip through UTF-16.
std::vector<std::filesystem::path> ResolveFiles(const std::vector<std::string>& files) {
  std::vector<std::filesystem::path> resolved;
  for (const auto& file : files) {
    CheckRegularFile(file);
    std::error_code error;
    auto path = std::filesystem::absolute(file, error).lexically_normal();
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
    store_.emplace(ConfigHome(), TakeHostText(api_.GetUniqueID()));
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
    std::fprintf(stderr, "dpa-host: %s\n", e.what());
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
  } catch (const HostError& e) {
    FlushOutput();
    std::fprintf(stderr, "dpa-host: %s\n", e.what());
    return kExitHost;
  } catch (const std::exception& e) {
    FlushOutput();
    std::fprintf(stderr, "dpa-host: %s\n", e.what());
    return kExitHost;
  }
}

int Session::Dispatch(const Command& command) {
  switch (command.verb) {
    case Verb::kHelp:
      std::fputs(kUsage, stdout);
      return kExitOk;
    case Verb::kInfo:
      return Info();
    case Verb::kSettings:
      return Settings(command);
    case Verb::kList:
      return List(command);
    case Verb::kMetadata:
      return Metadata();
    case Verb::kSend:
      return Send(command);
    case Verb::kSignIn:
      return SignIn();
    case Verb::kShell:
      std::fputs("dpa-host: a shell cannot run inside a shell\n", stderr);
      return kExitUsage;
  }
  return kExitUsage;
}

int Session::Info() {
  std::printf("Display name:   %s\n", Shown(TakeHostText(api_.GetDisplayName())).c_str());
  std::printf("Description:    %s\n", Shown(TakeHostText(api_.GetDescription())).c_str());
  std::printf("Unique id:      %s\n", Shown(TakeHostText(api_.GetUniqueID())).c_str());
  std::string capabilities;
  for (uint32_t code = 1; code <= 4; ++code) {
    capabilities += (code > 1 ? ", " : "") + std::to_string(code) +
                    (api_.IsCapable(code) != 0 ? " yes" : " no");
  }
  std::printf("Capabilities:   %s\n", capabilities.c_str());
  const int32_t types = api_.GetSupportedDocTypes();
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
  if (command.loadFile && !HandOver(ReadTextFile(*command.loadFile))) {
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
        std::fprintf(stderr, "dpa-host: warning: the plug-in's settings do not hold the new %s\n",
                     name.c_str());
      }
    }
  }
  PrintText(CurrentSettings());
  std::printf("Summary: %s\n", Shown(TakeHostText(api_.GetSettingsSummary())).c_str());
  if (change) {
    std::printf("Settings stored in %s\n", Utf8Path(store_->Path()).c_str());
  }
  return kExitOk;
}

int Session::List(const Command& command) {
  PrintText(TakeHostText(api_.GetFileList(FromUtf8(command.folder).c_str())));
  return kExitOk;
}

int Session::Metadata() {
  PrintText(TakeHostText(api_.GetMetaDataDefinition()));
  return kExitOk;
}

int Session::Send(const Command& command) {
  if (command.signIn) {
    // The sign-in lives in the loaded plug-in, so the send that follows in
    // this process uses it.
    if (const int status = SignIn(); status != kExitOk) {
      return status;
    }
  }
  const std::string job = command.jobFile ? ReadTextFile(*command.jobFile)
                                          : BuildJobDescription(ResolveFiles(command.files));
  const std::u16string text = FromUtf8(job);
  FlushOutput();
  ProgressDisplay display(stdout, TerminalColumns(stdout));
  int32_t result = 1;
  bool stopped = false;
  {
    SendGuard guard(display);
    result = api_.SendDocument(text.c_str(), &SendGuard::Callback, 0);
    stopped = guard.StopRequested();
  }
  display.Finish();
  if (stopped) {
    std::fputs("dpa-host: the job was stopped at your request\n", stderr);
  }
  std::puts(result == 0 ? "sent" : "not sent");
  return result == 0 ? kExitOk : kExitPluginFailed;
}

int Session::SignIn() {
  FlushOutput();
  const int32_t result = api_.ShowConfigUI(nullptr);
  if (result != 0) {
    std::puts("not signed in");
    return kExitPluginFailed;
  }
  // The configuration may have changed the settings; a host stores them
  // after the configuration closes.
  StoreSettings();
  std::puts("signed in");
  return kExitOk;
}

int Session::RunShell(std::FILE* in) {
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
      std::fprintf(stderr, "dpa-host: %s\n", e.what());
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
    } catch (const UsageError& e) {
      std::fprintf(stderr, "dpa-host: %s (\"help\" lists the commands)\n", e.what());
      status = kExitUsage;
      continue;
    }
    status = Run(command);
  }
  return status;
}

}  // namespace quillbox::host
