// dpa-host run as a child process, the way a user runs it: against a fake
// plug-in that records what the host does, and against Quillbox.dpm.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/texts.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Must match the default id in the fake plug-in, because StorePath() names the settings file after
// it. A test that sets FAKE_PLUGIN_ID has to build the path itself.
constexpr char kFakeId[] = "{0f1e2d3c-fake-4b5a-9687-a5b4c3d2e1f0}";

// Runs the host in a temporary folder of the test's own. Host() goes through Options() and
// Environment(), which read extraEnv_ at the time of the call, so a test can change the fake's
// behaviour between two runs. The settings store, the call log and the job file stay from one run
// to the next within a test; several tests rely on that to check what a later run finds.
class HostTest : public ::testing::Test {
 protected:
  // The environment of every run: a private configuration folder and the
  // fake's record files.
  std::map<std::string, std::string> Environment() const {
    auto env = extraEnv_;
    // Written after the copy of extraEnv_, so these entries win and a run cannot end up in the
    // user's real configuration folder.
    env["XDG_CONFIG_HOME"] = config_.string();
    env["FAKE_PLUGIN_LOG"] = log_.string();
    env["FAKE_PLUGIN_JOB"] = job_.string();
    env["QUILLBOX_UI"] = "console";
    return env;
  }

  ChildProcess::Options Options(const std::vector<std::string>& args,
                                const std::string& plugin = FAKE_PLUGIN_PATH) const {
    ChildProcess::Options options;
    options.args = {QUILLBOX_HOST_PATH};
    // An empty path leaves --plugin out, which makes the host look for Quillbox.dpm beside itself;
    // tests of the real plug-in pass "".
    if (!plugin.empty()) {
      options.args.insert(options.args.end(), {"--plugin", plugin});
    }
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.setEnv = Environment();
    return options;
  }

  RunResult Host(const std::vector<std::string>& args, const std::string& plugin = FAKE_PLUGIN_PATH,
                 const std::string& stdinText = "") const {
    auto options = Options(args, plugin);
    options.stdinText = stdinText;
    return RunProgram(options, std::chrono::seconds(30));
  }

  // What the fake was asked, one call per line; the log is cleared.
  std::vector<std::string> TakeCalls() {
    auto calls = Lines(ReadFile(log_));
    // The fake appends to its log, so without the removal the next call would also return the
    // lines of earlier runs, and checks on the first or last call would look at the wrong run.
    fs::remove(log_);
    return calls;
  }

  fs::path StorePath() const { return config_ / "dpa-host" / (std::string(kFakeId) + ".xml"); }

  // Has to stay the first member: the paths below are built from it, and members are initialised
  // in the order of their declaration.
  TempDir dir_;
  fs::path config_ = dir_.Path() / "config";
  fs::path log_ = dir_.Path() / "calls.log";
  fs::path job_ = dir_.Path() / "job.txt";
  std::map<std::string, std::string> extraEnv_;
};

TEST_F(HostTest, HelpPrintsTheUsageWithoutLoadingAPlugin) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"help"}, {"--lang", "de", "-h"}, {"--json", "help"}}) {
    // The plug-in path does not exist, so status 0 shows that help is answered without trying to
    // load it.
    const auto run = Host(args, "/no/such/plugin.dpm");
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_THAT(run.out, StartsWith("Usage: dpa-host [OPTIONS] COMMAND [ARGUMENTS]\n"));
    for (const char* part : {"send --job JOB.xml", "settings --set NAME=VALUE", "shell", "--json",
                             "--quiet", "Examples:", "Exit status:",
                             "3    the plug-in cannot be loaded", "130  a second Ctrl-C"}) {
      EXPECT_THAT(run.out, HasSubstr(part));
    }
    EXPECT_EQ(run.err, "");
  }
}

// Every command has its own help, the same however it is asked for: its
// usage lines, examples and exit statuses.
TEST_F(HostTest, EveryCommandHasItsHelpWithExamplesAndExitStatuses) {
  const struct {
    std::string command;
    std::string usage;
  } cases[] = {
      {"info", "Usage: dpa-host [OPTIONS] info [--json]\n"},
      {"settings", "Usage: dpa-host [OPTIONS] settings [--load FILE] [--set NAME=VALUE]..."},
      {"ls", "Usage: dpa-host [OPTIONS] ls [FOLDER] [--json]\n"},
      {"metadata", "Usage: dpa-host [OPTIONS] metadata [--json]\n"},
      {"send",
       "Usage: dpa-host [OPTIONS] send [--signin] [--json] FILE...\n"
       "       dpa-host [OPTIONS] send [--signin] [--json] --job JOB.xml\n"},
      {"signin", "Usage: dpa-host [OPTIONS] signin [--json]\n"},
      {"shell", "Usage: dpa-host [OPTIONS] shell\n"},
      {"help", "Usage: dpa-host help [COMMAND]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Again a path that leads nowhere: the help of a single command needs no plug-in either.
    const auto asked = Host({"help", c.command}, "/no/such/plugin.dpm");
    EXPECT_EQ(asked.status, 0);
    EXPECT_THAT(asked.out, StartsWith(c.usage));
    EXPECT_THAT(asked.out, HasSubstr("\nExamples:\n  dpa-host "));
    EXPECT_THAT(asked.out, HasSubstr("\nExit status: "));
    EXPECT_EQ(asked.err, "");
    // The same text after the command, even with its other arguments.
    if (c.command != "help") {
      const auto after = Host({c.command, "--help"}, "/no/such/plugin.dpm");
      EXPECT_EQ(after.status, 0);
      EXPECT_EQ(after.out, asked.out);
      // Global options on both sides of the command must not hide the request for help or change
      // its text.
      const auto mixed = Host({"--quiet", c.command, "--lang", "de", "-h"}, "/no/such/plugin.dpm");
      EXPECT_EQ(mixed.out, asked.out);
    }
  }
  // A shell line asks for it the same way.
  const auto shell = Host({"shell"}, FAKE_PLUGIN_PATH, "help send\nls --help\n");
  EXPECT_EQ(shell.status, 0) << shell.err;
  // The output is exactly the two help texts in a row, so a shell that reads its lines from
  // standard input writes no prompt and no separator.
  EXPECT_EQ(shell.out, Host({"help", "send"}).out + Host({"help", "ls"}).out);

  const auto unknown = Host({"help", "frobnicate"}, "/no/such/plugin.dpm");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, StartsWith("dpa-host: unknown command \"frobnicate\"\n"));
}

TEST_F(HostTest, BadCommandLinesAreUsageErrorsBeforeThePluginIsLoaded) {
  // The first case has no command at all. Code 9 is one past the last language. The names given to
  // --set have to be XML names, so a leading digit, a colon, a blank or an empty name is refused,
  // and so is a control character in the value. --job and --load may be given once, and --quiet
  // takes no value.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--frob", "info"},
      {"--lang"},
      {"--lang", "xx", "info"},
      {"--lang", "9", "info"},
      {"info", "--lang", "pt"},
      {"info", "extra"},
      {"metadata", "x"},
      {"ls", "a", "b"},
      {"ls", "--all"},
      {"send"},
      {"send", "--job"},
      {"send", "--job", "a.xml", "b.pdf"},
      {"send", "--job", "a.xml", "--job", "b.xml"},
      {"settings", "--set"},
      {"settings", "--set", "novalue"},
      {"settings", "--set", "1st=x"},
      {"settings", "--set", "a:b=x"},
      {"settings", "--set", "a b=x"},
      {"settings", "--set", "=x"},
      {"settings", "--set", std::string("A=bell\a")},
      {"settings", "--load", "a", "--load", "b"},
      {"settings", "file.xml"},
      {"help", "send", "ls"},
      {"--json"},
      {"--quiet", "frobnicate"},
      {"send", "--json"},
      {"info", "--quiet=yes"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) {
      shown += "[" + a + "]";
    }
    // Runs with the loadable fake on purpose: with a missing plug-in a wrong order of checks could
    // hide behind the load error.
    const auto run = Host(args);
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_THAT(run.err, StartsWith("dpa-host: ")) << shown;
    EXPECT_THAT(run.err, HasSubstr("Usage: dpa-host")) << shown;
    EXPECT_EQ(run.out, "") << shown;
    // The fake creates its log with the first call it records, and Initialize is such a call. A
    // missing file therefore shows that the host refused the line before it initialised the
    // plug-in.
    EXPECT_FALSE(fs::exists(log_)) << shown << ": the plug-in was loaded";
  }
}

TEST_F(HostTest, AWrongCommandLineShowsTheReasonAndTheUsageOfItsCommand) {
  // The error text is compared as a whole: the reason, the usage of the command concerned, and
  // where to find more help. Without a known command the list of commands takes the place of its
  // usage.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"send"},
       "dpa-host: send needs files or --job JOB.xml\n"
       "Usage: dpa-host [OPTIONS] send [--signin] [--json] FILE...\n"
       "       dpa-host [OPTIONS] send [--signin] [--json] --job JOB.xml\n"
       "Run \"dpa-host help send\" for its help.\n"},
      {{"--json", "ls", "a", "b"},
       "dpa-host: ls takes at most one folder\n"
       "Usage: dpa-host [OPTIONS] ls [FOLDER] [--json]\n"
       "Run \"dpa-host help ls\" for its help.\n"},
      {{"frobnicate"},
       "dpa-host: unknown command \"frobnicate\"\n"
       "Usage: dpa-host [OPTIONS] COMMAND [ARGUMENTS]\n"
       "Commands: info, settings, ls, metadata, send, signin, shell, help\n"
       "Run \"dpa-host --help\" for the whole usage.\n"},
  };
  for (const auto& c : cases) {
    const auto run = Host(c.args);
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.err, c.err);
  }
}

// Four ways to fail at loading: no file, a file that is not a library, a folder, and a library
// without all of the expected exports. Each has to end with status 3 and name its plug-in or what
// is missing from it.
TEST_F(HostTest, APluginThatCannotBeLoadedIsNamedWithStatus3) {
  const auto notLibrary = dir_.WriteFile("text.dpm", "not a library\n");
  fs::create_directories(dir_.Path() / "folder.dpm");
  const struct {
    std::string plugin;
    std::vector<std::string> expected;
  } cases[] = {
      {(dir_.Path() / "missing.dpm").string(),
       {"cannot find the plug-in", "missing.dpm",
        "\ndpa-host: check the path given with --plugin\n"}},
      {notLibrary.string(), {"cannot load the plug-in", "text.dpm"}},
      {(dir_.Path() / "folder.dpm").string(), {"folder.dpm", "is not a file"}},
      {FAKE_PLUGIN_PARTIAL_PATH,
       {"lacks the exports DPA_GetFileList, DPA_GetMetaDataDefinition\n"}},
  };
  for (const auto& c : cases) {
    const auto run = Host({"info"}, c.plugin);
    EXPECT_EQ(run.status, 3) << c.plugin;
    EXPECT_THAT(run.err, StartsWith("dpa-host: ")) << c.plugin;
    for (const auto& part : c.expected) {
      EXPECT_THAT(run.err, HasSubstr(part)) << c.plugin;
    }
    EXPECT_EQ(run.out, "") << c.plugin;
    // A plug-in with missing exports is not called at all.
    EXPECT_FALSE(fs::exists(log_)) << c.plugin;
  }
}

TEST_F(HostTest, InfoShowsThePluginsAnswersInUtf8) {
  const auto run = Host({"info"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The capabilities follow from the fake, which answers 1 for 2 and 4 alone. The document types
  // are shown in both notations: 0x105 is 256 + 5 = 261.
  EXPECT_EQ(run.out,
            "Display name:   Fake \xC3\x9C"
            "ber \xF0\x9F\x93\x84\n"
            "Description:    A destination for tests\n"
            "Unique id:      {0f1e2d3c-fake-4b5a-9687-a5b4c3d2e1f0}\n"
            "Capabilities:   1 no, 2 yes, 3 no, 4 yes\n"
            "Document types: 0x00000105 (261)\n");
  EXPECT_EQ(run.err, "");
  // Initialised first, uninitialised last; no settings handed over while
  // none are stored.
  const std::vector<std::string> expected = {"Initialize 0 0", "GetDisplayName", "IsCapable 1",
                                             "IsCapable 2",    "IsCapable 3",    "IsCapable 4",
                                             "Uninitialize"};
  // The description, the unique id and the document types are asked for as well, but the fake does
  // not log those calls, so they are absent from this list.
  EXPECT_EQ(TakeCalls(), expected);
}

TEST_F(HostTest, TheLanguageReachesInitializeAsTheHostsCode) {
  // The option may stand before or after the command, with a blank or an equals sign, as a name or
  // as a number. When it is given twice the later one counts, so de followed by ko gives 8.
  const struct {
    std::vector<std::string> args;
    std::string call;
  } cases[] = {
      {{"--lang", "de", "info"}, "Initialize 1 0"},
      {{"--lang=fr", "info"}, "Initialize 2 0"},
      {{"info", "--lang", "es"}, "Initialize 3 0"},
      {{"info", "--lang=IT"}, "Initialize 4 0"},
      {{"--lang", "pt_BR", "metadata"}, "Initialize 5 0"},
      {{"--lang", "zh-CN", "info"}, "Initialize 6 0"},
      {{"--lang", "zh-TW", "info"}, "Initialize 7 0"},
      {{"--lang", "ko", "info"}, "Initialize 8 0"},
      {{"--lang", "3", "info"}, "Initialize 3 0"},
      {{"--lang", "de", "info", "--lang", "ko"}, "Initialize 8 0"},
      {{"--lang", "en", "info"}, "Initialize 0 0"},
  };
  for (const auto& c : cases) {
    const auto run = Host(c.args);
    EXPECT_EQ(run.status, 0) << c.call << ": " << run.err;
    // Taking the calls also empties the log, so the front entry in the next round is that run's
    // own Initialize.
    const auto calls = TakeCalls();
    ASSERT_FALSE(calls.empty()) << c.call;
    EXPECT_EQ(calls.front(), c.call);
    // The prefix does not match "Uninitialize". A count of one shows that the language is settled
    // before the plug-in starts, rather than by initialising it a second time.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("Initialize"); }),
              1)
        << c.call;
  }
}

TEST_F(HostTest, ASetPropertyIsStoredPrivatelyAndHandedBackOnTheNextRun) {
  const auto first = Host({"settings", "--set", "RemoteFolder=/home/me/R&D <Scans>"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The host prints the settings as the plug-in returns them after the edit, so the value shows up
  // in its escaped form.
  EXPECT_THAT(first.out, HasSubstr("<RemoteFolder>/home/me/R&amp;D &lt;Scans&gt;</RemoteFolder>"));
  EXPECT_THAT(first.out, HasSubstr("Summary: summary of the fake\n"));
  EXPECT_THAT(first.out, HasSubstr("Settings stored in " + StorePath().string() + "\n"));
  EXPECT_EQ(first.err, "");

  ASSERT_TRUE(fs::is_regular_file(StorePath()));
  struct stat info {};
  ASSERT_EQ(stat(StorePath().c_str(), &info), 0);
  // The mask takes in the set-id and sticky bits besides the permissions, so the file must be
  // readable and writable for its owner with nothing else set; the folder below is checked the
  // same way.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  ASSERT_EQ(stat(StorePath().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700U);
  // Only the stored text: no temporary file is left behind.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(StorePath().parent_path()), fs::directory_iterator()),
      1);
  const std::string stored = ReadFile(StorePath());
  EXPECT_THAT(stored, HasSubstr("<RemoteFolder>/home/me/R&amp;D &lt;Scans&gt;</RemoteFolder>"));
  // The result is not needed; the call clears the log so that the next run's lines start at index
  // 0.
  TakeCalls();

  // The next run hands the stored text over right after initialising.
  const auto second = Host({"settings"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("<RemoteFolder>/home/me/R&amp;D &lt;Scans&gt;</RemoteFolder>"));
  // The line "Settings stored in" belongs to a run that changes something; showing the settings
  // must not claim to have stored them.
  EXPECT_THAT(second.out, Not(HasSubstr("stored")));
  const auto calls = TakeCalls();
  // Stops the test before the two index accesses below could run past the end.
  ASSERT_GE(calls.size(), 2U);
  EXPECT_EQ(calls[0], "Initialize 0 0");
  // The fake logs the settings text raw and the text spans several lines, so this entry holds its
  // first line. Both sides are cut by Lines(), which keeps the comparison even.
  EXPECT_EQ(calls[1], "SetSettings " + Lines(stored).front()) << "the stored text comes next";
  EXPECT_EQ(ReadFile(StorePath()), stored) << "showing the settings does not store them";

  // Setting it again replaces the value; other properties stay.
  const auto third = Host({"settings", "--set", "RemoteFolder=/other", "--set", "Extra=1"});
  ASSERT_EQ(third.status, 0) << third.err;
  const std::string replaced = ReadFile(StorePath());
  EXPECT_THAT(replaced, HasSubstr("<RemoteFolder>/other</RemoteFolder>"));
  // The old value must be gone, not left in a second element of the same name.
  EXPECT_THAT(replaced, Not(HasSubstr("Scans")));
  EXPECT_THAT(replaced, HasSubstr("<Extra>1</Extra>"));
  // Matched without the closing bracket, because an empty element may be written either as a pair
  // of tags or as a single one.
  EXPECT_THAT(replaced, HasSubstr("<UserName"));
}

TEST_F(HostTest, LoadHandsTheFilesTextToThePluginAndStoresIt) {
  const std::string text =
      "<Settings>\r\n<DestinationSettings>\r\n<UserName>Zo\xC3\xAB</UserName>\r\n"
      "</DestinationSettings>\r\n<CommonSettings>\r\n</CommonSettings>\r\n</Settings>";
  // An editor's byte order mark is not part of the text.
  const auto file = dir_.WriteFile("mine.xml", "\xEF\xBB\xBF" + text);
  // The property is set on top of the loaded text, so both the user name from the file and the new
  // folder have to be in the store afterwards.
  const auto run = Host({"settings", "--load", file.string(), "--set", "RemoteFolder=/r"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto calls = TakeCalls();
  // With a byte order mark left in, it would stand between "SetSettings " and the first tag and
  // the line would not be found. The CR is there because the text has CR LF line ends and is split
  // at the line feed.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetSettings <Settings>\r"), calls.end());
  const std::string stored = ReadFile(StorePath());
  EXPECT_THAT(stored, StartsWith("<Settings>"));
  EXPECT_THAT(stored, HasSubstr("<UserName>Zo\xC3\xAB</UserName>"));
  EXPECT_THAT(stored, HasSubstr("<RemoteFolder>/r</RemoteFolder>"));

  // A file that cannot be read changes nothing.
  const auto missing = Host({"settings", "--load", (dir_.Path() / "nope.xml").string()});
  EXPECT_EQ(missing.status, 4);
  EXPECT_THAT(missing.err, HasSubstr("nope.xml"));
  // The store must still hold what the run before wrote, byte for byte.
  EXPECT_EQ(ReadFile(StorePath()), stored);
}

TEST_F(HostTest, StoredSettingsStayInTheHostsFolderWhateverTheIdSays) {
  // Used as a file name, this id would climb two folders up from config/dpa-host and land in the
  // test's temporary folder.
  extraEnv_["FAKE_PLUGIN_ID"] = "../../escape";
  const auto run = Host({"settings", "--set", "A=1"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The slashes have become underscores and the dots are kept, which leaves one harmless
  // component.
  EXPECT_TRUE(fs::is_regular_file(config_ / "dpa-host" / ".._.._escape.xml"));
  // The configuration folder holds a single entry, the host's own folder; nothing was written next
  // to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(dir_.Path() / "escape.xml"));
  EXPECT_FALSE(fs::exists(dir_.Path().parent_path() / "escape.xml"));
}

TEST_F(HostTest, StoredSettingsThatCannotBeReadEndTheRunWithStatus4) {
  fs::create_directories(StorePath());  // a folder where the text should be
  const auto run = Host({"info"});
  EXPECT_EQ(run.status, 4);
  EXPECT_THAT(run.err, HasSubstr(StorePath().string()));
  EXPECT_EQ(run.out, "");
  // The plug-in is initialised before the store is read and is shut down again after the failure.
  // No GetDisplayName in between shows that the command itself did not run.
  const std::vector<std::string> expected = {"Initialize 0 0", "Uninitialize"};
  EXPECT_EQ(TakeCalls(), expected);
}

// A stored text the plug-in cannot read is the user's settings all the
// same: the run ends before anything could store the plug-in's defaults
// over it.
TEST_F(HostTest, StoredSettingsThePluginDoesNotTakeAreKeptAndEndTheRunWithStatus4) {
  // The closing tags are missing, so the fake cannot parse the text and keeps its defaults, as a
  // real plug-in may do.
  const std::string damaged =
      "<Settings>\r\n<DestinationSettings>\r\n<RemoteFolder>/home/me/Scans</RemoteFolder>\r\n";
  // Each of these commands must stop before it runs, although two of them would go on to store
  // settings themselves. The text for standard input matters to the shell alone, where its line
  // would store as well.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"info"}, {"settings", "--set", "A=1"}, {"signin"}, {"shell"}}) {
    SCOPED_TRACE(args[0]);
    fs::create_directories(StorePath().parent_path());
    // Written again for each command, so a command that overwrote the file would not spoil the
    // check of the next.
    std::ofstream(StorePath(), std::ios::binary) << damaged;
    const auto run = Host(args, FAKE_PLUGIN_PATH, "settings --set A=2\n");
    EXPECT_EQ(run.status, 4);
    EXPECT_THAT(run.err, HasSubstr("the plug-in did not take the stored settings in " +
                                   StorePath().string()));
    EXPECT_THAT(run.err, HasSubstr("the file is kept"));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(StorePath()), damaged);
    // One entry: neither a backup nor a temporary file may appear beside the damaged text.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(StorePath().parent_path()), fs::directory_iterator()),
        1);
    const auto calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    // The early end still goes through the plug-in's shutdown.
    EXPECT_EQ(calls.back(), "Uninitialize");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) {
                              return call.starts_with("ShowConfigUI") ||
                                     call.starts_with("GetDisplayName");
                            }),
              0);
  }
}

TEST_F(HostTest, QuillboxsDamagedStoredSettingsAreKept) {
  // The real plug-in has its own id, so StorePath() does not apply here.
  const fs::path store = config_ / "dpa-host" / "{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}.xml";
  const auto set = Host({"settings", "--set", "RemoteFolder=/home/me/Scans"}, "");
  ASSERT_EQ(set.status, 0) << set.err;
  // Cut short, as a full disk leaves a file written by another program.
  std::string text = ReadFile(store);
  ASSERT_THAT(text, HasSubstr("/home/me/Scans"));
  // Cuts within the folder's element, leaving the value in place but three elements unclosed. The
  // text no longer parses, yet a person could still recover the path from it.
  text.resize(text.find("</RemoteFolder>"));
  std::ofstream(store, std::ios::binary | std::ios::trunc) << text;
  const auto run = Host({"settings", "--set", "UserName=ann"}, "");
  EXPECT_EQ(run.status, 4);
  EXPECT_THAT(run.err, HasSubstr("did not take the stored settings in " + store.string()));
  EXPECT_EQ(ReadFile(store), text);
}

TEST_F(HostTest, LoadOfATextThePluginDoesNotTakeSaysSoAndStoresNothing) {
  const auto stored = Host({"settings", "--set", "RemoteFolder=/r"});
  ASSERT_EQ(stored.status, 0) << stored.err;
  // The comparisons below need a store that already has content, as a wrong write would replace
  // it.
  const std::string before = ReadFile(StorePath());
  const auto bad = dir_.WriteFile("bad.xml", "<Settings><DestinationSettings>");
  const auto empty = dir_.WriteFile("empty.xml", "");
  // The two texts fail in different ways: the fake cannot parse the first and ignores the second
  // because it is empty. Either way the --set given along with it must not be applied to the old
  // settings and stored.
  for (const auto& file : {bad, empty}) {
    SCOPED_TRACE(file.filename().string());
    const auto run = Host({"settings", "--load", file.string(), "--set", "A=1"});
    EXPECT_EQ(run.status, 4);
    EXPECT_THAT(run.err,
                HasSubstr("the plug-in did not take the settings text in " + file.string()));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(StorePath()), before);
  }
  // A text the plug-in takes as it stands is no change, and no complaint.
  const auto same = dir_.WriteFile("same.xml", before);
  // The loaded text equals the current settings, so "nothing changed" on its own must not be taken
  // for a refusal.
  const auto run = Host({"settings", "--load", same.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(HostTest, AWriteRemovesTheTemporaryFilesItsDeadWritersLeft) {
  const fs::path folder = StorePath().parent_path();
  fs::create_directories(folder);
  // A process that is gone: a child that has exited and been reaped.
  const pid_t dead = fork();
  if (dead == 0) {
    // _exit skips the exit handlers and buffers copied from the test program, which must run in
    // the parent alone.
    _exit(0);
  }
  ASSERT_GT(dead, 0);
  // Without the wait the child would remain as a zombie, and its process id would still count as
  // existing.
  waitpid(dead, nullptr, 0);
  const std::string name = "." + StorePath().filename().string() + ".";
  // The names follow the pattern of the store's temporary files: a dot, the store's name, the
  // writer's process id and six characters. The test's own id stands for a writer still at work,
  // since the test outlives the run. Names without an id can be judged by their age alone.
  const std::string deadWriter = name + std::to_string(dead) + ".aB3dE6";
  const std::string liveWriter = name + std::to_string(getpid()) + ".aB3dE6";
  const std::string oldUnnamed = name + "Zy9xW8";
  const std::string newUnnamed = name + "Qq1Rr2";
  const std::string otherStore = ".other.xml." + std::to_string(dead) + ".aB3dE6";
  for (const auto& file : {deadWriter, liveWriter, oldUnnamed, newUnnamed, otherStore}) {
    std::ofstream(folder / file) << "<Settings>";
  }
  // Makes one of the two files without a process id old enough to count as abandoned; the other
  // keeps its fresh time.
  fs::last_write_time(folder / oldUnnamed,
                      fs::file_time_type::clock::now() - std::chrono::hours(2));

  const auto run = Host({"settings", "--set", "A=1"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  // Removed are the file of the dead writer and the old one without an id. The live writer's file
  // and the fresh one may still be in use, and the last one belongs to another store, even though
  // its writer is dead.
  EXPECT_THAT(left, ::testing::UnorderedElementsAre(StorePath().filename().string(), liveWriter,
                                                    newUnnamed, otherStore));
}

TEST_F(HostTest, ANulInAShellLineRefusesTheLine) {
  // The length is needed because the text would otherwise end at its first NUL: the three lines
  // have 7, 8 and 6 characters, 21 together.
  const auto run =
      Host({"shell"}, FAKE_PLUGIN_PATH, std::string("ls a\0b\nls \"x\0\"\nls ok\n", 21));
  EXPECT_THAT(run.err, HasSubstr("the line holds a NUL character"));
  const auto calls = TakeCalls();
  std::vector<std::string> listed;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(listed),
               [](const std::string& call) { return call.starts_with("GetFileList"); });
  // Neither line with a NUL reached the plug-in, not even cut short as "ls a", and the shell went
  // on to the third line.
  EXPECT_EQ(listed, std::vector<std::string>{"GetFileList ok"});
}

TEST_F(HostTest, OutputThatCannotBeWrittenFailsTheRun) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"info"}, {"--help"}, {"ls"}, {"shell"}, {"settings", "--set", "A=1"}}) {
    SCOPED_TRACE(args[0]);
    ChildProcess::Options options = Options(args);
    // The word "sh" fills $0, so "$@" begins with the host's path. exec replaces the shell, which
    // makes the status below the host's own. Writing to /dev/full fails with "No space left on
    // device".
    options.args.insert(options.args.begin(), {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"});
    // Gives the shell case a command that produces output; the other commands have no use for it.
    options.stdinText = "info\n";
    const auto run = RunProgram(options, std::chrono::seconds(30));
    EXPECT_EQ(run.status, 4);
    EXPECT_THAT(run.err, HasSubstr("dpa-host: cannot write the output: No space left on device"));
  }
}

TEST_F(HostTest, SendBuildsAJobOfAbsolutePathsAndBaseNames) {
  // Resolves links in the path of the temporary folder, so that the paths expected below match the
  // absolute ones the host works out from its working folder.
  const fs::path base = fs::canonical(dir_.Path());
  dir_.WriteFile("in/a b.pdf", "a");
  dir_.WriteFile("in/R&D \"1\" <x>.jpg", "b");
  dir_.WriteFile(
      "\xC3\x9C"
      "ber.png",
      "c");
  // The folder has to exist for "sub/.." to be a valid path on disk.
  fs::create_directories(base / "in" / "sub");
  // Relative names are resolved against the host's working folder.
  ChildProcess::Options options = Options({"send", "a b.pdf", "sub/../R&D \"1\" <x>.jpg",
                                           (base / "\xC3\x9C"
                                                   "ber.png")
                                               .string()});
  // Within the script $0 is "sh" and $1 the folder; after the shift "$@" is the host's command
  // line. The host thus starts in that folder without the test program changing its own.
  options.args.insert(options.args.begin(), {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"",
                                             "sh", (base / "in").string()});
  const auto run = RunProgram(options, std::chrono::seconds(30));
  ASSERT_EQ(run.status, 0) << run.err;
  // The three steps are the fake's fixed ones and have no relation to the files sent. Off a
  // terminal each progress call gives a line of its own.
  EXPECT_EQ(run.out,
            "33% Sending: one.pdf\n"
            "66% Sending: zw\xC3\xB6lf.pdf\n"
            "100% Sending: three.pdf\n"
            "sent\n");

  pugi::xml_document job;
  ASSERT_TRUE(job.load_string(ReadFile(job_).c_str()));
  const auto root = job.document_element();
  EXPECT_STREQ(root.name(), "Job");
  // Compared after parsing, so the check concerns the names a plug-in reads and not the way they
  // are escaped.
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& file : root.children()) {
    EXPECT_STREQ(file.name(), "File");
    files.emplace_back(file.attribute("LocalPathName").value(),
                       file.attribute("DestinationFileName").value());
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {(base / "in" / "a b.pdf").string(), "a b.pdf"},
      {(base / "in" / "R&D \"1\" <x>.jpg").string(), "R&D \"1\" <x>.jpg"},
      {(base / "\xC3\x9C"
               "ber.png")
           .string(),
       "\xC3\x9C"
       "ber.png"},
  };
  EXPECT_EQ(files, expected);
  // The callback is passed, and the third argument is 0.
  const auto calls = TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SendDocument 0"), calls.end());
}

TEST_F(HostTest, TheSendResultDecidesBetweenSentAndNotSent) {
  const auto file = dir_.WriteFile("a.pdf", "a");
  for (const auto& [result, line, status] : std::vector<std::tuple<std::string, std::string, int>>{
           {"0", "sent\n", 0}, {"1", "not sent\n", 1}}) {
    // The fake still reports all three steps before it returns this value, so the progress alone
    // must not be taken for success.
    extraEnv_["FAKE_PLUGIN_RESULT"] = result;
    const auto run = Host({"send", file.string()});
    EXPECT_EQ(run.status, status);
    EXPECT_THAT(run.out, ::testing::EndsWith("100% Sending: three.pdf\n" + line));
  }
}

TEST_F(HostTest, SendRefusesFilesItCannotNameBeforeCallingThePlugin) {
  fs::create_directories(dir_.Path() / "folder");
  // Linux file systems accept the byte 0xFF in a name, but a job text in UTF-16 has no way to
  // carry it unchanged.
  const auto badName = dir_.WriteFile("bad\xFF.pdf", "x");
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {(dir_.Path() / "missing.pdf").string(), "No such file"},
      {(dir_.Path() / "folder").string(), "not a regular file"},
      {badName.string(), "not valid UTF-8"},
  };
  const auto good = dir_.WriteFile("good.pdf", "x");
  for (const auto& c : cases) {
    // A good file comes first to show that one bad name refuses the whole job instead of sending
    // the rest.
    const auto run = Host({"send", good.string(), c.file});
    EXPECT_EQ(run.status, 4) << c.file;
    EXPECT_THAT(run.err, HasSubstr(c.file)) << c.file;
    EXPECT_THAT(run.err, HasSubstr(c.reason)) << c.file;
    // The fake writes the job file at the start of a send, so its absence means that no send was
    // begun.
    EXPECT_FALSE(fs::exists(job_)) << c.file;
  }
}

TEST_F(HostTest, SendJobPassesTheFilesTextAsItStands) {
  // The declaration, the comment, the folder and the line ends would be altered or lost if the
  // host parsed the job and wrote it anew.
  const std::string text =
      "<?xml version=\"1.0\"?>\n<Root><!-- scans --><Folder DestinationName=\"Sc\xC3\xA4ns\">"
      "<File LocalPathName=\"/x/a.pdf\" DestinationFileName=\"a.pdf\"/></Folder></Root>\n";
  const auto file = dir_.WriteFile("job.xml", text);
  const auto run = Host({"send", "--job", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // The text goes to UTF-16 for the plug-in and back to UTF-8 in the fake, so equal bytes also
  // show that the conversion loses nothing.
  EXPECT_EQ(ReadFile(job_), text);

  const auto missing = Host({"send", "--job", (dir_.Path() / "none.xml").string()});
  EXPECT_EQ(missing.status, 4);
  EXPECT_THAT(missing.err, HasSubstr("none.xml"));
}

TEST_F(HostTest, CtrlCDuringASendMakesTheNextCallbackAskForAStop) {
  extraEnv_["FAKE_PLUGIN_SEND"] = "until-stop";
  // As Quillbox, whose failed sends get hints: a stop asked for needs none.
  extraEnv_["FAKE_PLUGIN_ID"] = "{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}";
  const auto file = dir_.WriteFile("a.pdf", "a");
  // Started directly instead of through Host(), which returns after the run has ended and leaves
  // no moment for a signal.
  ChildProcess host(Options({"send", file.string()}));
  // The first progress line proves that the send is under way; a signal sent earlier could arrive
  // before the host is ready to turn it into a stop.
  const auto first = host.ReadLine(std::chrono::seconds(10));
  ASSERT_TRUE(first.has_value()) << "no progress line";
  // In this mode the fake reports the call number modulo 101, so the first call gives 1%.
  EXPECT_EQ(*first, "1% Sending: page");
  host.Signal(SIGINT);
  const auto status = host.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_THAT(host.Stdout(), ::testing::EndsWith("not sent\n"));
  EXPECT_THAT(host.Stderr(), HasSubstr("stopped"));
  EXPECT_THAT(host.Stderr(), Not(HasSubstr("likely fixes")));
  EXPECT_THAT(host.Stderr(), Not(HasSubstr("use send --signin")));
  const auto calls = TakeCalls();
  const auto stopped = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.starts_with("stopped after ");
  });
  // Without the signal it answers 1 every time (the other sends show that),
  // so a 0 at all is the stop.
  ASSERT_NE(stopped, calls.end()) << "the callback never answered 0";
  // A stop is an orderly end: the send returns to the host, which still shuts the plug-in down.
  EXPECT_EQ(calls.back(), "Uninitialize");
}

TEST_F(HostTest, ASecondCtrlCEndsTheHostWhenThePluginDoesNotStop) {
  extraEnv_["FAKE_PLUGIN_SEND"] = "ignore-stop";
  const auto file = dir_.WriteFile("a.pdf", "a");
  ChildProcess host(Options({"send", file.string()}));
  ASSERT_TRUE(host.ReadLine(std::chrono::seconds(10)).has_value()) << "no progress line";
  host.Signal(SIGINT);
  // Let the first one be answered before the second arrives.
  for (int line = 0; line < 200 && host.Stderr().find("stopping") == std::string::npos; ++line) {
    // Each line read waits for another progress call, which gives the host time to write its
    // message. The loop ends at the message or after 200 lines, well before the fake's 1000 calls
    // run out.
    ASSERT_TRUE(host.ReadLine(std::chrono::seconds(10)).has_value());
  }
  ASSERT_THAT(host.Stderr(), HasSubstr("stopping the job"));
  host.Signal(SIGINT);
  const auto status = host.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  // 128 plus 2, the number of SIGINT, which is how a shell reports a program ended by Ctrl-C.
  EXPECT_EQ(*status, 130);
  EXPECT_THAT(host.Stderr(), HasSubstr("interrupted"));
  // "not sent" contains "sent" too, so this rules out both result lines: the host ended without
  // waiting for the plug-in.
  EXPECT_THAT(host.Stdout(), Not(HasSubstr("sent")));
}

// Runs the host on a pseudo-terminal and gives everything it wrote.
std::string RunOnTerminal(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, int& status) {
  int master = -1;
  winsize size{};
  // A fixed size keeps the output independent of the terminal the tests are started from. The
  // longest line expected by the progress test takes 56 columns: 32 for the bar with its brackets,
  // a blank, and 23 for the text.
  size.ws_col = 60;
  size.ws_row = 24;
  // The child gets the terminal as its standard input, output and error, so all that it writes
  // arrives at master in one stream, errors included.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      // Runs in the child, so the test program's own environment stays as it is.
      setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    for (const auto& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    // execv finds the end of the arguments by this null pointer. The pointers before it lead into
    // args, which the child has as its own copy.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when the program could not be started. The child must not return from here, or a
    // second copy of the test program would carry on.
    _exit(127);
  }
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{master, POLLIN, 0};
    // The short wait lets the loop look at its deadline even when the child writes nothing.
    if (poll(&fd, 1, 200) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) {
      break;  // EIO once the child has closed the terminal
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  // Collects the child if it has ended and otherwise kills it first, so no process outlives the
  // test. An end by a signal is reported as -1 below.
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST_F(HostTest, OnATerminalTheProgressIsOneRedrawnBarLine) {
  const auto file = dir_.WriteFile("a.pdf", "a");
  int status = -1;
  const std::string out =
      RunOnTerminal({QUILLBOX_HOST_PATH, "--plugin", FAKE_PLUGIN_PATH, "send", file.string()},
                    Environment(), status);
  EXPECT_EQ(status, 0) << out;
  // The terminal turns each line feed into CR LF.
  EXPECT_THAT(out, HasSubstr("\r[#########                     ] 33% Sending: one.pdf\x1b[K"));
  EXPECT_THAT(out, HasSubstr("\r[##############################] 100% Sending: three.pdf\x1b[K"
                             "\r\nsent\r\n"));
  // A line break straight after an update would mean that the bar scrolls instead of being
  // redrawn.
  EXPECT_EQ(out.find("33% Sending: one.pdf\r\n"), std::string::npos) << "one line per update";
}

// A name made to drive the terminal (clear the screen, set the title,
// overwrite the line) is shown with its control characters escaped; in a
// pipe the text stays as the plug-in gave it.
TEST_F(HostTest, OnATerminalControlCharactersInThePluginsTextsAreEscaped) {
  const std::string name = "a\x1b[2J\x1b]0;title\x07z\rfake";
  int status = -1;
  const std::string out = RunOnTerminal(
      {QUILLBOX_HOST_PATH, "--plugin", FAKE_PLUGIN_PATH, "ls", name}, Environment(), status);
  EXPECT_EQ(status, 0) << out;
  // The fake puts the name it is asked for into its answer, so the control characters come back
  // within a text of the plug-in.
  EXPECT_THAT(out, HasSubstr("<File name=\"a\\x1b[2J\\x1b]0;title\\x07z\\x0dfake\"/>"));
  // Holds for the whole output, so the host must not use escape sequences of its own here either.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);

  const auto piped = Host({"ls", name});
  EXPECT_EQ(piped.status, 0);
  EXPECT_THAT(piped.out, HasSubstr("<File name=\"" + name + "\"/>"));
}

TEST_F(HostTest, ListAndMetadataPrintThePluginsTextsAsTheyStand) {
  const auto listed = Host({"ls",
                            "Scans/\xC3\x9C"
                            "ber"});
  EXPECT_EQ(listed.status, 0);
  // The fake's list has no line break at its end and the host adds one. The metadata text further
  // down already ends with one and gets no second.
  EXPECT_EQ(listed.out,
            "<FileList>\r\n<File name=\"Scans/\xC3\x9C"
            "ber\"/>\r\n</FileList>\n");
  const auto base = Host({"ls"});
  // Without a folder the plug-in receives an empty string, not a null pointer, which the fake
  // would log as "(null)".
  EXPECT_EQ(base.out, "<FileList>\r\n<File name=\"\"/>\r\n</FileList>\n");
  const auto calls = TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "GetFileList Scans/\xC3\x9C"
                      "ber"),
            calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GetFileList "), calls.end());

  const auto metadata = Host({"metadata"});
  EXPECT_EQ(metadata.status, 0);
  EXPECT_EQ(metadata.out, "<MetadataDefs>\r\n\t<Fake/>\r\n</MetadataDefs >\r\n");
}

// --json: one document on one line of standard output, ASCII only, the
// plug-in's texts escaped (non-ASCII as \u escapes, beyond U+FFFF as a
// surrogate pair, control characters escaped).
TEST_F(HostTest, JsonGivesOneDocumentPerCommand) {
  const auto file = dir_.WriteFile("a.pdf", "a");
  // In the results of send, signedIn is null when no sign-in was asked for and otherwise tells how
  // it went. A list or definition is given both as the raw text and as parsed entries, so a text
  // that is not XML still reaches the reader, with null for the entries.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--json", "info"},
       "{\"command\":\"info\",\"displayName\":\"Fake \\u00dcber \\ud83d\\udcc4\","
       "\"description\":\"A destination for tests\","
       "\"uniqueId\":\"{0f1e2d3c-fake-4b5a-9687-a5b4c3d2e1f0}\","
       "\"capabilities\":{\"1\":false,\"2\":true,\"3\":false,\"4\":true},"
       "\"documentTypes\":261}\n"},
      {{"ls", "--json", "Sc\xC3\xA4ns\x01\x7f\\x"},
       "{\"command\":\"ls\",\"folder\":\"Sc\\u00e4ns\\u0001\\u007f\\\\x\","
       "\"fileList\":\"<FileList>\\r\\n<File name=\\\"Sc\\u00e4ns\\u0001\\u007f\\\\x\\\"/>\\r\\n"
       "</"
       "FileList>\",\"entries\":[{\"type\":\"File\",\"name\":\"Sc\\u00e4ns\\u0001\\u007f\\\\x\"}]}"
       "\n"},
      // The fake writes the name into its XML unescaped: not XML, so no
      // entries, but the text as it came.
      {{"--json", "ls", "a\"b"},
       "{\"command\":\"ls\",\"folder\":\"a\\\"b\",\"fileList\":\"<FileList>\\r\\n<File "
       "name=\\\"a\\\"b\\\"/>\\r\\n</FileList>\",\"entries\":null}\n"},
      {{"--json", "metadata"},
       "{\"command\":\"metadata\",\"definition\":\"<MetadataDefs>\\r\\n\\t<Fake/>\\r\\n"
       "</MetadataDefs >\\r\\n\",\"fields\":[{\"type\":\"Fake\",\"values\":{}}]}\n"},
      {{"--json", "signin"}, "{\"command\":\"signin\",\"signedIn\":true}\n"},
      {{"--json", "send", file.string()},
       "{\"command\":\"send\",\"signedIn\":null,\"sent\":true,\"stopped\":false}\n"},
      {{"send", "--signin", "--json", file.string()},
       "{\"command\":\"send\",\"signedIn\":true,\"sent\":true,\"stopped\":false}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const auto run = Host(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  // The progress of a send goes to standard error, as plain lines.
  const auto sent = Host({"--json", "send", file.string()});
  // Keeps standard output to the one document, so a program can read it without sorting out
  // progress lines.
  EXPECT_EQ(sent.err,
            "33% Sending: one.pdf\n66% Sending: zw\xC3\xB6lf.pdf\n100% Sending: three.pdf\n");

  // A failure still gives its document, and the status tells.
  extraEnv_["FAKE_PLUGIN_RESULT"] = "1";
  // With --signin a failed sign-in gives false for both, as the send is then not tried. "stopped"
  // stays false, because a failure is not a stop the user asked for.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } failures[] = {
      {{"--json", "signin"}, "{\"command\":\"signin\",\"signedIn\":false}\n"},
      {{"--json", "send", file.string()},
       "{\"command\":\"send\",\"signedIn\":null,\"sent\":false,\"stopped\":false}\n"},
      {{"--json", "send", "--signin", file.string()},
       "{\"command\":\"send\",\"signedIn\":false,\"sent\":false,\"stopped\":false}\n"},
  };
  for (const auto& c : failures) {
    const auto run = Host(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
  }
  // Errors of the host stay text on standard error, with nothing on
  // standard output.
  const auto missing = Host({"--json", "send", (dir_.Path() / "none.pdf").string()});
  EXPECT_EQ(missing.status, 4);
  // A reader has to expect empty output along with status 4, rather than a document that describes
  // the error.
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err, StartsWith("dpa-host: cannot send "));
}

TEST_F(HostTest, JsonOfSettingsAndOfAShellIsOneLinePerCommand) {
  const auto set = Host({"settings", "--json", "--set", "RemoteFolder=/r"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_THAT(set.out, StartsWith("{\"command\":\"settings\",\"settings\":\"<Settings>"));
  EXPECT_THAT(set.out, HasSubstr("<RemoteFolder>/r</RemoteFolder>"));
  EXPECT_THAT(set.out,
              ::testing::EndsWith("\",\"summary\":\"summary of the fake\",\"storedIn\":\"" +
                                  StorePath().string() + "\"}\n"));
  const auto shown = Host({"--json", "settings"});
  // Showing the settings stores nothing, so the path is null here and not the place of the
  // existing file.
  EXPECT_THAT(shown.out, ::testing::EndsWith(",\"storedIn\":null}\n"));

  const auto shell = Host({"--json", "shell"}, FAKE_PLUGIN_PATH, "ls a\nbogus\nsignin\n");
  const auto lines = Lines(shell.out);
  // Three lines go in and two documents come out: the unknown command leaves its error on standard
  // error and must not break up the output.
  ASSERT_EQ(lines.size(), 2U) << shell.out;
  EXPECT_THAT(lines[0], StartsWith("{\"command\":\"ls\",\"folder\":\"a\""));
  EXPECT_EQ(lines[1], "{\"command\":\"signin\",\"signedIn\":true}");
  EXPECT_THAT(shell.err, HasSubstr("unknown command \"bogus\""));
}

// The documents read back with a JSON reader other than the host's own:
// every text arrives as the plug-in gave it.
TEST_F(HostTest, JsonReadsBackAsThePluginsTexts) {
  if (!fs::exists("/usr/bin/python3")) {
    GTEST_SKIP() << "python3 (scripts/install-deps.sh installs it) is needed to read JSON";
  }
  // Mixes controls, quotes, a backslash and characters of two, three and four bytes in UTF-8, so
  // each kind of escape has to survive the round trip.
  const std::string name = "a\x01\x1b[2J\t\"q\" \\ \xC3\xA4\xE2\x80\xA8\xF0\x9F\x93\x84\x7f";
  const auto listed = Host({"--json", "ls", name});
  ASSERT_EQ(listed.status, 0);
  ChildProcess::Options read;
  // Decoding as ASCII makes the script fail on any other byte, and writing to the byte buffer
  // keeps Python from translating the text on its way out.
  read.args = {"/usr/bin/python3", "-c",
               "import json, sys\n"
               "d = json.loads(sys.stdin.buffer.read().decode('ascii'))\n"
               "sys.stdout.buffer.write(d['folder'].encode('utf-8'))\n"};
  read.stdinText = listed.out;
  const auto decoded = RunProgram(read, std::chrono::seconds(30));
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out, name);
  // Nothing outside printable ASCII reaches the output.
  for (const char c : listed.out.substr(0, listed.out.size() - 1)) {
    // Where char is signed, a byte from 0x80 up is negative and fails the first comparison; where
    // it is unsigned, it fails the second. The line feed that ends the document was cut off before
    // the loop.
    EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(c);
  }
}

TEST_F(HostTest, QuietLeavesOutTheProgressOnly) {
  const auto file = dir_.WriteFile("a.pdf", "a");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--quiet", "send", file.string()},
                                             {"send", "-q", file.string()},
                                             {"send", "--signin", "--quiet", file.string()}}) {
    const auto run = Host(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // The result of the sign-in is no progress, so --quiet keeps it along with that of the send.
    EXPECT_EQ(run.out, args[1] == "--signin" ? "signed in\nsent\n" : "sent\n");
    EXPECT_EQ(run.err, "");
  }
  const auto quietJson = Host({"--quiet", "--json", "send", file.string()});
  EXPECT_EQ(quietJson.out,
            "{\"command\":\"send\",\"signedIn\":null,\"sent\":true,\"stopped\":false}\n");
  // With --json the progress would appear here, so --quiet has to silence it on standard error as
  // well.
  EXPECT_EQ(quietJson.err, "");
  // Results and errors stay.
  EXPECT_THAT(Host({"-q", "info"}).out, StartsWith("Display name:   Fake"));
  extraEnv_["FAKE_PLUGIN_RESULT"] = "1";
  const auto failed = Host({"-q", "send", file.string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "not sent\n");
  int status = -1;
  const std::string onTerminal = RunOnTerminal(
      {QUILLBOX_HOST_PATH, "--plugin", FAKE_PLUGIN_PATH, "--quiet", "send", file.string()},
      Environment(), status);
  // The fake still returns 1 from the setting above. The result line is the whole output: no bar,
  // and no sequence that would clear one.
  EXPECT_EQ(onTerminal, "not sent\r\n");
}

TEST_F(HostTest, SignInReportsTheResultAndStoresTheSettingsAfterASuccess) {
  extraEnv_["FAKE_PLUGIN_RESULT"] = "1";
  const auto failed = Host({"signin"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "not signed in\n");
  // A failed sign-in must not create a store, not even one with the plug-in's defaults.
  EXPECT_FALSE(fs::exists(StorePath()));
  const auto calls = TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowConfigUI null"), calls.end());

  extraEnv_["FAKE_PLUGIN_RESULT"] = "0";
  const auto signedIn = Host({"signin"});
  EXPECT_EQ(signedIn.status, 0);
  EXPECT_EQ(signedIn.out, "signed in\n");
  // The fake puts this name into its settings when its dialog succeeds, so finding it shows that
  // the host fetched the settings after the sign-in and not before.
  EXPECT_THAT(ReadFile(StorePath()), HasSubstr("<UserName>ann</UserName>"));
}

TEST_F(HostTest, SendWithSignInSignsInFirstAndSendsOnlyWhenThatWorked) {
  const fs::path file = dir_.WriteFile("scan.pdf", "%PDF");
  struct Case {
    const char* result;  // of both the sign-in and the send
    int status;
    const char* out;
    bool sends;
  };
  for (const Case& c :
       {Case{"1", 1, "not signed in\n", false}, Case{"0", 0, "signed in\n", true}}) {
    extraEnv_["FAKE_PLUGIN_RESULT"] = c.result;
    const auto run = Host({"send", "--signin", file.string()});
    EXPECT_EQ(run.status, c.status) << c.result;
    EXPECT_THAT(run.out, ::testing::StartsWith(c.out)) << c.result;
    std::vector<std::string> order;
    for (const auto& call : TakeCalls()) {
      if (call.starts_with("ShowConfigUI") || call.starts_with("SendDocument")) {
        // Cuts the logged line at the first blank and keeps the name of the entry point, as the
        // order of the calls is what counts here.
        order.push_back(call.substr(0, call.find(' ')));
      }
    }
    const std::vector<std::string> expected =
        c.sends ? std::vector<std::string>{"ShowConfigUI", "SendDocument"}
                : std::vector<std::string>{"ShowConfigUI"};
    // After a failed sign-in the list ends with ShowConfigUI: the document must not go out with an
    // account that is not signed in.
    EXPECT_EQ(order, expected) << c.result;
  }
}

TEST_F(HostTest, ShellRunsEveryLineInOneLoadedPlugin) {
  // Mixes good lines with three that are refused: an unknown command, an open quote and a shell
  // within the shell. The comment and the empty line do nothing, and the line after quit must not
  // run.
  const std::string script =
      "# set up\n"
      "info --lang fr\n"
      "settings --set \"RemoteFolder=/a b/c\"\n"
      "bogus\n"
      "ls 'unterminated\n"
      "shell\n"
      "\n"
      "ls \"Scans/a b\"\n"
      "quit\n"
      "info\n";
  const auto run = Host({"shell"}, FAKE_PLUGIN_PATH, script);
  // The refused lines do not end the shell, and this run, which ends with quit, still gives 0.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Display name:"));
  EXPECT_THAT(run.out, HasSubstr("<RemoteFolder>/a b/c</RemoteFolder>"));
  EXPECT_THAT(run.out, HasSubstr("<File name=\"Scans/a b\"/>"));
  EXPECT_THAT(run.err, HasSubstr("unknown command \"bogus\""));
  EXPECT_THAT(run.err, HasSubstr("unterminated"));
  EXPECT_THAT(run.err, HasSubstr("a shell cannot run inside a shell"));
  const auto calls = TakeCalls();
  std::vector<std::string> initializes;
  for (const auto& call : calls) {
    if (call.starts_with("Initialize")) {
      initializes.push_back(call);
    }
  }
  // The run's language, French for one line, then back to the run's.
  const std::vector<std::string> expected = {"Initialize 0 0", "Initialize 2 0", "Initialize 0 0"};
  EXPECT_EQ(initializes, expected);
  // The script has two info lines and the one after quit would be the second.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetDisplayName"), 1) << "nothing after quit";
  // The changes of language initialise the plug-in again without shutting it down in between, so
  // three Initialize calls face a single Uninitialize.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Uninitialize"), 1);
  EXPECT_EQ(calls.back(), "Uninitialize");
}

// A loopback port nothing listens on: bound, then closed again.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, which lets the system pick a free one; getsockname then tells which it was.
  // With no listener on loopback a connection is refused at once, so the test need not wait for a
  // timeout.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  return ntohs(address.sin_port);
}

// The failures a user meets first, each with a message that names the fix
// and the status --help documents for it. Through the C boundary the host
// learns only that a sign-in or a send failed, so what it adds for
// Quillbox are hints; the plug-in's own line names a missing setting.
TEST_F(HostTest, TheFirstFailuresNameTheFixWithTheirDocumentedStatus) {
  const fs::path scan = dir_.WriteFile("scan.pdf", "%PDF-1.4\n");
  // dpa-host alone in a folder, so Quillbox.dpm is not beside it.
  const fs::path lonely = dir_.Path() / "lonely" / "dpa-host";
  fs::create_directories(lonely.parent_path());
  // Copied rather than linked, so the host finds the new folder as its own place and looks for the
  // plug-in there.
  fs::copy_file(QUILLBOX_HOST_PATH, lonely);
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const std::map<std::string, std::string> reachingNowhere = {
      {"QUILLBOX_CONSUMER_KEY", "key"},
      {"QUILLBOX_CONSUMER_SECRET", "secret"},
      {"QUILLBOX_SERVICE_URL", unreachable}};
  // Lies in the test's configuration folder, which the host learns from XDG_CONFIG_HOME. The hint
  // must name this path in full so that the user can open the file.
  const std::string quillboxConf = (config_ / "quillbox" / "quillbox.conf").string();
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after the program; --plugin included where needed
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    int status;
    std::string out;
    std::vector<std::string> err;
  };
  // Each entry gives the exact standard output but just parts of the errors. The entries that name
  // no --plugin use the real plug-in beside the host, except the first, which runs the copy with
  // nothing beside it.
  const Case cases[] = {
      {"missing plug-in",
       {"info"},
       {},
       {},
       3,
       "",
       {"dpa-host: cannot find the plug-in " + (lonely.parent_path() / "Quillbox.dpm").string(),
        "dpa-host: build it (cmake --build --preset default), or give the plug-in's path with "
        "--plugin PATH\n"}},
      {"missing export",
       {"--plugin", FAKE_PLUGIN_PARTIAL_PATH, "info"},
       {},
       {},
       3,
       "",
       {"lacks the exports DPA_GetFileList, DPA_GetMetaDataDefinition\n"}},
      {"bad arguments",
       {"send", "--jobb", "x"},
       {},
       {},
       2,
       "",
       {"dpa-host: unknown option --jobb for send\n", "Run \"dpa-host help send\""}},
      {"missing key",
       {"signin"},
       {},
       {"QUILLBOX_CONSUMER_KEY", "QUILLBOX_CONSUMER_SECRET"},
       1,
       "not signed in\n",
       {"Quillbox: cannot sign in: no OAuth consumer key is configured",
        "dpa-host:   the consumer key or secret is missing (Quillbox names it in a line above) or "
        "wrong: set QUILLBOX_CONSUMER_KEY and QUILLBOX_CONSUMER_SECRET, or consumer_key and "
        "consumer_secret in " +
            quillboxConf + "\n"}},
      {"missing secret",
       {"send", "--signin", scan.string()},
       {{"QUILLBOX_CONSUMER_KEY", "key"}},
       {"QUILLBOX_CONSUMER_SECRET"},
       1,
       "not signed in\n",
       {"Quillbox: cannot sign in: no OAuth consumer secret is configured",
        "set QUILLBOX_CONSUMER_KEY and QUILLBOX_CONSUMER_SECRET"}},
      {"unreachable service",
       {"send", "--signin", scan.string()},
       reachingNowhere,
       {},
       1,
       "not signed in\n",
       {"dpa-host: the sign-in failed; Quillbox tells the host no reason, so these are only the "
        "likely fixes:\n",
        "dpa-host:   the service could not be reached: check QUILLBOX_SERVICE_URL (now " +
            unreachable + ") and the network\n"}},
      {"no sign-in in this run",
       {"send", scan.string()},
       reachingNowhere,
       {},
       1,
       "100% Processing file: scan.pdf\nnot sent\n",
       {"use send --signin, or signin then send in dpa-host shell\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess::Options options;
    options.args = {c.name == "missing plug-in" ? lonely.string() : QUILLBOX_HOST_PATH};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.setEnv = Environment();
    for (const auto& [name, value] : c.env) {
      // Applied on top of Environment(), so an entry may override the common values.
      options.setEnv[name] = value;
    }
    // Removes what the person running the tests may have set. With a key or secret from outside,
    // the cases about missing ones would get further than the failure they describe.
    options.unsetEnv = c.unset;
    if (c.env.count("QUILLBOX_SERVICE_URL") == 0) {
      // Without this an address from the surrounding environment could send these cases to a real
      // service.
      options.unsetEnv.push_back("QUILLBOX_SERVICE_URL");
    }
    const auto run = RunProgram(options, std::chrono::seconds(60));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out) << run.err;
    for (const auto& part : c.err) {
      EXPECT_THAT(run.err, HasSubstr(part));
    }
    // Short: a few lines, each one the host's or the plug-in's, no codes.
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 5) << run.err;
    for (const auto& line : Lines(run.err)) {
      EXPECT_TRUE(line.starts_with("dpa-host: ") || line.starts_with("Quillbox: ") ||
                  line.starts_with("Usage: ") || line.starts_with("       dpa-host") ||
                  line.starts_with("Run \"dpa-host") || line.starts_with("Evernote: "))
          << line;
    }
    // "secret" is also the value of the consumer secret in these runs. The word itself belongs to
    // the messages, so the check looks for it at the end of a line, where a printed value would
    // stand.
    EXPECT_THAT(run.err, Not(HasSubstr("secret\n")));
  }
}

// The hints are Quillbox's: a plug-in the host does not know gets the
// result line alone.
TEST_F(HostTest, HintsAreGivenForTheKnownPluginOnly) {
  const fs::path scan = dir_.WriteFile("scan.pdf", "%PDF");
  extraEnv_["FAKE_PLUGIN_RESULT"] = "1";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"signin"}, {"send", scan.string()}, {"send", "--signin", scan.string()}}) {
    SCOPED_TRACE(args.size());
    // The fake's own id is not one the host has hints for, so a failure leaves standard error
    // empty.
    EXPECT_EQ(Host(args).err, "");
  }
  // The same fake under the id of the real plug-in now gets the hints, which shows that the host
  // goes by the id and not by the file.
  extraEnv_["FAKE_PLUGIN_ID"] = "{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}";
  EXPECT_THAT(Host({"signin"}).err, StartsWith("dpa-host: the sign-in failed;"));
  EXPECT_THAT(Host({"send", scan.string()}).err, HasSubstr("use send --signin"));
  // After a sign-in that worked, a failed send points at the service and
  // the sign-in, not at a missing sign-in.
  extraEnv_["FAKE_PLUGIN_RESULT"] = "0";
  // Overrides the result for the send alone, so the sign-in succeeds and the send after it fails.
  extraEnv_["FAKE_PLUGIN_SEND_RESULT"] = "1";
  // The sign-in happens once within the same command and once on an earlier line of a shell. The
  // host has to remember it in both cases, or it would wrongly advise a sign-in.
  for (const auto& run :
       {Host({"send", "--signin", scan.string()}),
        Host({"shell"}, FAKE_PLUGIN_PATH, "signin\nsend " + scan.string() + "\n")}) {
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("signed in\n"));
    EXPECT_THAT(run.out, ::testing::EndsWith("not sent\n"));
    EXPECT_THAT(run.err, HasSubstr("dpa-host: not sent; Quillbox tells the host no reason"));
    // The service address is not set in this environment, so the hint points to the entry in the
    // configuration file instead.
    EXPECT_THAT(run.err, HasSubstr("check QUILLBOX_SERVICE_URL (unset, so service_url in "));
    EXPECT_THAT(run.err, HasSubstr("sign in again"));
    EXPECT_THAT(run.err, Not(HasSubstr("use send --signin")));
  }
}

// Quillbox.dpm itself, found beside the host without --plugin.
TEST_F(HostTest, DrivesQuillboxFoundBesideTheHost) {
  const auto info = Host({"info"}, "");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("Display name:   Evernote\n"));
  EXPECT_THAT(info.out, HasSubstr("Unique id:      {7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}\n"));
  EXPECT_THAT(info.out, HasSubstr("Capabilities:   1 yes, 2 yes, 3 yes, 4 yes\n"));
  // The plug-in's -1 is printed with all 32 bits set in hex and as a signed number beside it.
  EXPECT_THAT(info.out, HasSubstr("Document types: 0xffffffff (-1)\n"));

  // A base folder set through the host is what the plug-in lists.
  const fs::path scans = dir_.Path() / "scans";
  dir_.WriteFile("scans/a.pdf", "a");
  // One run stores the folder and the next one lists it, so the setting has to pass through the
  // host's store and back into the plug-in.
  const auto set = Host({"settings", "--set", "RemoteFolder=" + scans.string()}, "");
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.err, "");
  EXPECT_TRUE(fs::exists(config_ / "dpa-host" / "{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}.xml"));
  const auto listed = Host({"ls"}, "");
  EXPECT_EQ(listed.status, 0);
  EXPECT_THAT(listed.out, HasSubstr("<File name=\"a.pdf\"/>"));
}

}  // namespace
}  // namespace quillbox::test
