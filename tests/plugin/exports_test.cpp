// The built Quillbox.dpm seen from a host: loaded with dlopen, called only
// through its fourteen exports, with host strings freed by the host. Each
// test loads a private copy, so it starts from freshly loaded module state.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "c_host.h"
#include "plugin/localized_text.h"
#include "support/plugin_loader.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

using test::LoadedPlugin;
using test::TakeHostString;

constexpr char16_t kSettingsAfterInitialize[] =
    u"<Settings>\r\n<DestinationSettings>\r\n<UserName></UserName>\r\n</DestinationSettings>\r\n"
    u"<CommonSettings>\r\n</CommonSettings>\r\n</Settings>";

constexpr char16_t kSettingsWithAnn[] =
    u"<Settings><DestinationSettings><UserName>Ann</UserName></DestinationSettings>"
    u"<CommonSettings/></Settings>";

// A loopback port that is listened on but never answered: a connection the
// plug-in makes to it is completed by the system and waits to be accepted,
// so a test can see afterwards whether anything was sent.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whether a connection has arrived (at once, without waiting).
  bool Contacted() const {
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Standard error of this process while the object lives, read back as text:
// the console form of a message box is a line there.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~CapturedStderr() { Text(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Ends the capture (once) and gives what was written.
  const std::string& Text() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
      std::rewind(file_);
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
        text_.append(buffer, n);
      }
      std::fclose(file_);
    }
    return text_;
  }

 private:
  std::FILE* file_ = std::tmpfile();
  int saved_ = -1;
  std::string text_;
};

// What the host's progress callback was told.
struct ProgressCall {
  int32_t percent;
  WideString caption;
  WideString fileName;
};
std::vector<ProgressCall> progressCalls;

int32_t RecordProgress(int32_t percent, BSTR caption, BSTR fileName) {
  // The strings stay the plug-in's: they are read here, not freed.
  progressCalls.push_back({percent, WideString(caption, SysStringLen(caption)),
                           WideString(fileName, SysStringLen(fileName))});
  return 1;
}

// The module reads its configuration while it loads. The tests point the
// service at a loopback port they listen on (with short time-outs, so a
// request that is sent fails quickly) and leave the consumer secret unset;
// nothing an entry point does can leave this machine, and a test can tell
// whether anything was sent at all.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("QUILLBOX_SERVICE_URL", service_.Url());
    Save("QUILLBOX_CONNECT_TIMEOUT", "2");
    Save("QUILLBOX_STALL_TIMEOUT", "2");
    Save("QUILLBOX_CONSUMER_SECRET", std::nullopt);
    Save("QUILLBOX_UI", "console");
    progressCalls.clear();
    plugin_.emplace();
    ASSERT_TRUE(plugin_->Loaded());
  }
  void TearDown() override {
    plugin_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  LoadedPlugin& Plugin() { return *plugin_; }
  // Whether anything was sent to the service.
  bool ServiceContacted() const { return service_.Contacted(); }

  WideString Settings() { return TakeHostString(Plugin().GetSettings()); }
  WideString Summary() { return TakeHostString(Plugin().GetSettingsSummary()); }

 private:
  void Save(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  LoopbackListener service_;
  std::map<std::string, std::optional<std::string>> saved_;
  std::optional<LoadedPlugin> plugin_;
};

TEST(ExportTable, OnlyTheFourteenEntryPointsAreExported) {
  std::set<std::string> exported;
  for (const auto& [name, type] : test::DefinedDynamicSymbols(QUILLBOX_NM, QUILLBOX_PLUGIN_PATH)) {
    exported.insert(name);
    EXPECT_EQ(type, "T") << name << " is exported, but not as code";
  }
  // The names hosts look up; that each of them has the type the header
  // gives it is what LoadedPlugin and the C host resolve and call.
  const std::set<std::string> expected = {DPA_EXPORT_NAMES};
  EXPECT_EQ(exported, expected);
}

TEST_F(Exports, APlainCHostLoadsAndCallsThePlugin) {
  const test::TempDir dir;
  const auto copy = dir.Path() / "Quillbox.dpm";
  std::filesystem::copy_file(QUILLBOX_PLUGIN_PATH, copy);
  EXPECT_EQ(RunCHost(copy.c_str()), 0) << "the step of c_host.c that failed";
  EXPECT_FALSE(ServiceContacted());
}

TEST_F(Exports, LanguageCodeChoosesTheTextsLanguage) {
  struct Case {
    int32_t code;
    uint16_t language;
  };
  const Case cases[] = {
      {0, 1033}, {1, 7},  {2, 12},   {3, 10},    {4, 16},           {5, 1046},         {6, 4},
      {7, 3076}, {8, 18}, {9, 1033}, {-1, 1033}, {INT32_MIN, 1033}, {INT32_MAX, 1033},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Plugin().Initialize(c.code, 0), 0) << c.code;
    EXPECT_EQ(TakeHostString(Plugin().GetDisplayName()), u"Evernote") << c.code;
    EXPECT_EQ(TakeHostString(Plugin().GetDescription()),
              LoadLocalizedText(c.language, kTextDescription))
        << "code " << c.code;
  }
}

TEST_F(Exports, TextsBeforeInitializeAreInThePlatformLanguage) {
  // The tests run with LC_ALL=C, which is English.
  EXPECT_EQ(TakeHostString(Plugin().GetDisplayName()), u"Evernote");
  EXPECT_EQ(TakeHostString(Plugin().GetDescription()), LoadLocalizedText(1033, kTextDescription));
}

TEST_F(Exports, IdentityAnswers) {
  const std::pair<uint32_t, int32_t> capabilities[] = {{0, 0}, {1, 1}, {2, 1},         {3, 1},
                                                       {4, 1}, {5, 0}, {UINT32_MAX, 0}};
  for (const auto& [code, expected] : capabilities) {
    EXPECT_EQ(Plugin().IsCapable(code), expected) << code;
  }
  EXPECT_EQ(Plugin().GetSupportedDocTypes(), -1);

  // Two calls give two strings of their own, each freed by the host.
  BSTR first = Plugin().GetUniqueID();
  BSTR second = Plugin().GetUniqueID();
  EXPECT_NE(first, second);
  const WideString firstText = TakeHostString(first);
  EXPECT_EQ(firstText.size(), 38u);
  EXPECT_EQ(firstText, u"{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}");
  EXPECT_EQ(TakeHostString(second), firstText);
}

TEST_F(Exports, SettingsAfterInitializeHoldAnEmptyUserName) {
  EXPECT_EQ(Plugin().Initialize(0, 0), 0);
  EXPECT_EQ(Settings(), kSettingsAfterInitialize);
  EXPECT_EQ(Summary(), u"");
}

TEST_F(Exports, SummaryIsTheUserNameOfTheHostsSettings) {
  EXPECT_EQ(Summary(), u"");  // no settings at all yet
  Plugin().Initialize(0, 0);
  Plugin().SetSettings(kSettingsWithAnn);
  EXPECT_EQ(Summary(), u"Ann");
  EXPECT_NE(Settings().find(u"<UserName>Ann</UserName>"), WideString::npos);

  // DPA_Initialize empties the user name again.
  Plugin().Initialize(1, 0);
  EXPECT_EQ(Summary(), u"");
  EXPECT_EQ(Settings(), kSettingsAfterInitialize);
}

TEST_F(Exports, EmptyOrMissingSettingsTextChangesNothing) {
  Plugin().Initialize(0, 0);
  Plugin().SetSettings(kSettingsWithAnn);
  const WideString before = Settings();
  Plugin().SetSettings(nullptr);
  EXPECT_EQ(Settings(), before);
  Plugin().SetSettings(u"");
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(Summary(), u"Ann");
  Plugin().Uninitialize();
  EXPECT_EQ(Settings(), before);
}

TEST_F(Exports, EachLoadStartsWithItsOwnState) {
  Plugin().Initialize(0, 0);
  Plugin().SetSettings(kSettingsWithAnn);
  LoadedPlugin other;
  ASSERT_TRUE(other.Loaded());
  EXPECT_EQ(TakeHostString(other.GetSettingsSummary()), u"");
  EXPECT_EQ(Summary(), u"Ann");
}

// Without a consumer secret no request can be signed: the sign-in reports
// failure and nothing goes out to the service. The test holds only that
// outcome, not the reason the sign-in gives for it.
TEST_F(Exports, WithoutAConsumerSecretTheSignInFailsBeforeAnythingIsSent) {
  Plugin().Initialize(0, 0);
  EXPECT_EQ(Plugin().ShowConfigUI(nullptr), 1);
  EXPECT_FALSE(ServiceContacted());
}

// A job that queues no file fails, and the host is not told of any file:
// no progress call, no message, nothing sent. A job naming a file, beside
// it, shows that the host would have heard of one. (A job that cannot be
// read at all is refused with a message; the intake's tests hold that.)
TEST_F(Exports, AJobThatNamesNoFilesFailsQuietly) {
  Plugin().Initialize(0, 0);
  for (const char16_t* job : {u"<Job><Document></Document></Job>", u"<Job/>"}) {
    CapturedStderr messages;
    EXPECT_EQ(Plugin().SendDocument(job, RecordProgress, 0), 1) << ToUtf8(job);
    EXPECT_EQ(messages.Text(), "") << ToUtf8(job);
  }
  EXPECT_TRUE(progressCalls.empty());
  EXPECT_FALSE(ServiceContacted());

  Plugin().SendDocument(
      u"<Job><File LocalPathName=\"/nonexistent/a.pdf\" DestinationFileName=\"a.pdf\"/></Job>",
      RecordProgress, 0);
  ASSERT_EQ(progressCalls.size(), 1u);
  EXPECT_EQ(progressCalls[0].percent, 100);
  EXPECT_EQ(progressCalls[0].fileName, u"a.pdf");
}

TEST_F(Exports, QueriesAnswerWithHostStrings) {
  Plugin().Initialize(0, 0);
  BSTR definition = Plugin().GetMetaDataDefinition();
  EXPECT_NE(definition, nullptr);
  EXPECT_FALSE(TakeHostString(definition).empty());
  for (const char16_t* folder : {static_cast<const char16_t*>(nullptr), u"", u"Scans/"}) {
    BSTR list = Plugin().GetFileList(folder);
    EXPECT_NE(list, nullptr);
    TakeHostString(list);
  }
}

int32_t StopAtOnce(int32_t /*percent*/, BSTR /*caption*/, BSTR /*fileName*/) {
  return 0;
}

TEST_F(Exports, BadArgumentsNeverBringThePluginDown) {
  const WideString longText(100000, u'\xD800');  // unpaired surrogates only
  const char16_t* const texts[] = {
      nullptr,
      u"",
      u"<",
      u"<Settings>",
      u"<Settings><DestinationSettings><UserName>",
      u"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>",
      u"\xFFFF\xFFFE\xDC00",
      u"../../..",
      u"/",
      longText.c_str(),
  };
  for (const int32_t code : {INT32_MIN, -1, 0, 8, INT32_MAX}) {
    EXPECT_EQ(Plugin().Initialize(code, code), 0);
  }
  Plugin().Uninitialize();
  Plugin().Uninitialize();
  for (const char16_t* text : texts) {
    Plugin().SetSettings(text);
    TakeHostString(Plugin().GetSettings());
    TakeHostString(Plugin().GetSettingsSummary());
    TakeHostString(Plugin().GetFileList(text));
    EXPECT_EQ(Plugin().SendDocument(text, nullptr, INT32_MIN), 1);
    EXPECT_EQ(Plugin().SendDocument(text, StopAtOnce, -1), 1);
  }
  int garbage = 0;
  EXPECT_EQ(Plugin().ShowConfigUI(&garbage), 1);
  EXPECT_EQ(Plugin().ShowConfigUI(reinterpret_cast<void*>(static_cast<uintptr_t>(1))), 1);

  // Still answering as before.
  Plugin().Initialize(5, 0);
  EXPECT_EQ(TakeHostString(Plugin().GetDisplayName()), u"Evernote");
  EXPECT_EQ(TakeHostString(Plugin().GetUniqueID()), u"{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}");
  EXPECT_EQ(Plugin().IsCapable(2), 1);
  EXPECT_EQ(Summary(), u"");
}

}  // namespace
}  // namespace quillbox
