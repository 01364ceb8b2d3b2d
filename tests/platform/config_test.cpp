// The configuration loader: environment over file over build defaults, and
// how unusable values are reported (once, clearly, never with a secret).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/build_defaults.h"
#include "platform/config.h"

namespace quillbox::platform {
namespace {

// Checks how settings are looked up, merged and reported, with no use of the real environment or
// disk. A test fills a FakeSources, Make turns it into the ConfigSources that the loader asks, and
// Load returns the resulting Config together with the text written to the error stream. The tests
// then compare both halves, since a refused value has to leave a usable setting behind as well as
// a report. FakeSources is copied when Make runs, so a change to it counts only from the next Make
// or Load.
constexpr char kConfigDir[] = "/home/ann/.cfg";
// Has to match the path the loader builds from kConfigDir, character for character. The fake
// readFile compares whole strings, so with any difference the file would look missing and its
// settings would not be seen.
constexpr char kConfigPath[] = "/home/ann/.cfg/quillbox/quillbox.conf";
// Stands for a real consumer secret; it must never appear in a report.
constexpr char kSecret[] = "5e023a5d7161fa1f";

// Sources made of a fixed environment and at most one configuration file.
struct FakeSources {
  // Points the loader at kConfigPath from the start. A test that assigns a whole new map loses
  // this entry, while one that adds single names keeps it.
  std::map<std::string, std::string> environment{{"XDG_CONFIG_HOME", kConfigDir}};
  // Empty means there is no file at all, which is not the same as a file with no text.
  std::optional<std::string> file;
  bool gtkBuilt = false;

  // Both lambdas hold their own copies of the data, so the sources stay usable after a temporary
  // FakeSources is gone, as with Load(FakeSources{}).
  ConfigSources Make() const {
    ConfigSources sources;
    // A variable set to "" comes back as an empty string and an unset one as nullopt. The loader
    // sees the difference, and the tests with empty values depend on it.
    sources.environment = [env = environment](const char* name) -> std::optional<std::string> {
      if (auto it = env.find(name); it != env.end()) {
        return it->second;
      }
      return std::nullopt;
    };
    sources.readFile = [text = file](const std::string& path) -> std::optional<std::string> {
      return path == kConfigPath ? text : std::nullopt;
    };
    sources.gtkBuilt = gtkBuilt;
    return sources;
  }
};

struct Loaded {
  Config config;
  std::string errors;
};

// The stream is new for each call, so the errors belong to this load alone and a test can load
// several times without clearing anything.
Loaded Load(const FakeSources& fake) {
  std::ostringstream errors;
  Config config = LoadConfig(fake.Make(), errors);
  return {config, errors.str()};
}

// Counts line ends, not text: "" gives 0, and a report counts only if it ends in a newline.
int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Config, DefaultsWhenNothingIsSet) {
  const auto loaded = Load(FakeSources{});
  EXPECT_EQ(loaded.errors, "");
  EXPECT_EQ(loaded.config.serviceUrl, kDefaultServiceUrl);
  EXPECT_EQ(loaded.config.consumerKey, kDefaultConsumerKey);
  // There is no built-in secret. The field stays an empty optional, so a missing secret can be
  // told from an empty one.
  EXPECT_FALSE(loaded.config.consumerSecret.has_value());
  EXPECT_EQ(loaded.config.caFile, "");
  EXPECT_EQ(loaded.config.ui, UiKind::kConsole);
  EXPECT_EQ(loaded.config.connectTimeoutSeconds, kDefaultConnectTimeout);
  EXPECT_EQ(loaded.config.stallTimeoutSeconds, kDefaultStallTimeout);
}

TEST(Config, FileLocation) {
  FakeSources fake;
  EXPECT_EQ(ConfigFilePath(fake.Make()), kConfigPath);
  // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to HOME with "/.config"
  // added.
  fake.environment = {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/bob"}};
  EXPECT_EQ(ConfigFilePath(fake.Make()), "/home/bob/.config/quillbox/quillbox.conf");
  fake.environment = {};
  EXPECT_EQ(ConfigFilePath(fake.Make()), "");
  // A relative XDG_CONFIG_HOME or HOME is ignored, as the XDG rules say:
  // it would be read from the host's working folder.
  fake.environment = {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/bob"}};
  EXPECT_EQ(ConfigFilePath(fake.Make()), "/home/bob/.config/quillbox/quillbox.conf");
  fake.environment = {{"XDG_CONFIG_HOME", "./cfg"}, {"HOME", "home/bob"}};
  EXPECT_EQ(ConfigFilePath(fake.Make()), "");
  // A leading "~" is expanded by a shell, not here. The value does not begin with "/", so it
  // counts as relative, and without HOME no path is left.
  fake.environment = {{"XDG_CONFIG_HOME", "~/cfg"}};
  EXPECT_EQ(ConfigFilePath(fake.Make()), "");
}

TEST(Config, FileUnderARelativeConfigHomeIsNotRead) {
  FakeSources fake;
  fake.environment = {{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/home/ann"}};
  std::vector<std::string> asked;
  ConfigSources sources = fake.Make();
  // Replaces the fake reader with one that answers for every path and notes it. The usual one
  // would hide a wrong path by returning nothing.
  sources.readFile = [&asked](const std::string& path) -> std::optional<std::string> {
    asked.push_back(path);
    return "connect_timeout = 5\n";
  };
  std::ostringstream errors;
  const Config config = LoadConfig(sources, errors);
  // Comparing the whole list shows that the file under HOME was read once and that "rel" was never
  // tried.
  EXPECT_EQ(asked, std::vector<std::string>{"/home/ann/.config/quillbox/quillbox.conf"});
  EXPECT_EQ(config.connectTimeoutSeconds, 5);
}

TEST(Config, EnvironmentWinsOverFileWhichWinsOverDefaults) {
  FakeSources fake;
  // Only the first "=" splits a line, so the secret keeps its own: "file=secret==". Blanks around
  // keys and values go, and so does the "\r".
  fake.file =
      "# Quillbox\n"
      "\n"
      "service_url = http://127.0.0.1:8080\n"
      "  consumer_key=filekey  \n"
      "consumer_secret = file=secret==\r\n"  // '=' inside a value, CRLF line end
      "ca_file = /etc/ssl/extra.pem\n"
      "connect_timeout = 5\n"
      "stall_timeout = 7\n"
      "some_later_key = ignored\n";
  auto loaded = Load(fake);
  // The comment, the blank line and the unknown key all pass without a report.
  EXPECT_EQ(loaded.errors, "");
  EXPECT_EQ(loaded.config.serviceUrl, "http://127.0.0.1:8080");
  EXPECT_EQ(loaded.config.consumerKey, "filekey");
  // EXPECT_TRUE on a comparison prints only true or false when it fails. EXPECT_EQ would print the
  // secret.
  EXPECT_TRUE(loaded.config.consumerSecret == "file=secret==");
  EXPECT_EQ(loaded.config.caFile, "/etc/ssl/extra.pem");
  EXPECT_EQ(loaded.config.connectTimeoutSeconds, 5);
  EXPECT_EQ(loaded.config.stallTimeoutSeconds, 7);

  // Precedence works key by key. The four variables set here replace the file's values, for
  // example 7 by 60 for the stall timeout, while ca_file and connect_timeout still come from the
  // file.
  fake.environment["QUILLBOX_SERVICE_URL"] = "https://[::1]:8443/";
  fake.environment["QUILLBOX_CONSUMER_KEY"] = "envkey";
  fake.environment["QUILLBOX_CONSUMER_SECRET"] = kSecret;
  fake.environment["QUILLBOX_STALL_TIMEOUT"] = "60";
  loaded = Load(fake);
  EXPECT_EQ(loaded.errors, "");
  EXPECT_EQ(loaded.config.serviceUrl, "https://[::1]:8443");  // trailing slash dropped
  EXPECT_EQ(loaded.config.consumerKey, "envkey");
  EXPECT_TRUE(loaded.config.consumerSecret == kSecret);
  EXPECT_EQ(loaded.config.caFile, "/etc/ssl/extra.pem");
  EXPECT_EQ(loaded.config.connectTimeoutSeconds, 5);
  EXPECT_EQ(loaded.config.stallTimeoutSeconds, 60);
}

TEST(Config, MalformedFileIsReportedOnceAndIgnoredWhole) {
  // The malformed line holds the secret itself: the report names the file
  // and the line, never its content.
  FakeSources fake;
  fake.file = std::string("service_url = http://127.0.0.1:8080\n") + "consumer_secret " + kSecret +
              "\n" + "connect_timeout = x\n";
  const auto loaded = Load(fake);
  // The report is not printed here: it is what must not hold the secret.
  EXPECT_EQ(loaded.errors.find(kSecret), std::string::npos);
  EXPECT_EQ(Lines(loaded.errors), 1);
  EXPECT_NE(loaded.errors.find(kConfigPath), std::string::npos);
  EXPECT_NE(loaded.errors.find("line 2"), std::string::npos);
  EXPECT_EQ(loaded.config.serviceUrl, kDefaultServiceUrl);
  EXPECT_FALSE(loaded.config.consumerSecret.has_value());
  EXPECT_EQ(loaded.config.connectTimeoutSeconds, kDefaultConnectTimeout);
}

TEST(Config, BadNumbersAreReportedAndLeaveTheDefault) {
  // Zero, signs, trailing characters and fractions are refused, and so is an empty value. The last
  // entry is larger than a 32-bit int can hold (2147483647).
  const char* bad[] = {"", "0", "-5", "+5", "abc", "12x", "1.5", "9999999999"};
  for (const char* value : bad) {
    FakeSources fake;
    // The same bad value goes in by both routes but for different settings, so neither hides the
    // other and two reports are due.
    fake.environment["QUILLBOX_CONNECT_TIMEOUT"] = value;
    fake.file = std::string("stall_timeout = ") + value + "\n";
    const auto loaded = Load(fake);
    EXPECT_EQ(loaded.config.connectTimeoutSeconds, kDefaultConnectTimeout) << value;
    EXPECT_EQ(loaded.config.stallTimeoutSeconds, kDefaultStallTimeout) << value;
    // One line for each value, naming where it came from.
    EXPECT_EQ(Lines(loaded.errors), 2) << loaded.errors;
    EXPECT_NE(loaded.errors.find("QUILLBOX_CONNECT_TIMEOUT"), std::string::npos) << loaded.errors;
    EXPECT_NE(loaded.errors.find("stall_timeout"), std::string::npos) << loaded.errors;
  }
  FakeSources fake;
  fake.environment["QUILLBOX_CONNECT_TIMEOUT"] = "1";
  // Nine digits still fit in an int, so this large value is taken as it stands.
  fake.environment["QUILLBOX_STALL_TIMEOUT"] = "999999999";
  const auto loaded = Load(fake);
  EXPECT_EQ(loaded.errors, "");
  EXPECT_EQ(loaded.config.connectTimeoutSeconds, 1);
  EXPECT_EQ(loaded.config.stallTimeoutSeconds, 999999999);
}

// The address is kept as text, naming where it came from; the plug-in
// checks it with its URL parser (tests/plugin/module_test.cpp).
TEST(Config, ServiceAddressIsKeptAsTextWithItsOrigin) {
  // Slashes at the end are dropped, two as well as one, but a lone "/" stays so that the address
  // does not become empty. Text that is no address passes without a report.
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.evernote.com", "https://www.evernote.com"},
      {"https://www.evernote.com//", "https://www.evernote.com"},
      {"not an address/", "not an address"},
      {"/", "/"},
  };
  for (const auto& [url, kept] : cases) {
    FakeSources fake;
    fake.environment["QUILLBOX_SERVICE_URL"] = url;
    const auto loaded = Load(fake);
    EXPECT_EQ(loaded.errors, "") << url;
    EXPECT_EQ(loaded.config.serviceUrl, kept);
    EXPECT_EQ(loaded.config.serviceUrlOrigin, "QUILLBOX_SERVICE_URL");
  }
  FakeSources fake;
  fake.file = "service_url = http://127.0.0.1:8080/\n";
  auto loaded = Load(fake);
  EXPECT_EQ(loaded.config.serviceUrl, "http://127.0.0.1:8080");
  EXPECT_EQ(loaded.config.serviceUrlOrigin, std::string("'service_url' in ") + kConfigPath);
  // A built-in address has an empty origin, as no setting supplied it.
  loaded = Load(FakeSources{});
  EXPECT_EQ(loaded.config.serviceUrl, kDefaultServiceUrl);
  EXPECT_EQ(loaded.config.serviceUrlOrigin, "");
}

TEST(Config, InterfaceChoice) {
  struct Case {
    bool gtkBuilt;
    std::map<std::string, std::string> environment;
    UiKind expected;
    bool reported;
  };
  // Without QUILLBOX_UI, GTK needs both a build with it and a display variable that is not empty.
  // An explicit "gtk" needs only the build. An unknown word such as "window" is reported and then
  // ignored, so the display decides.
  const Case cases[] = {
      {true, {{"DISPLAY", ":0"}}, UiKind::kGtk, false},
      {true, {{"WAYLAND_DISPLAY", "wayland-0"}}, UiKind::kGtk, false},
      {true, {}, UiKind::kConsole, false},
      {true, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, UiKind::kConsole, false},
      {false, {{"DISPLAY", ":0"}}, UiKind::kConsole, false},
      {true, {{"DISPLAY", ":0"}, {"QUILLBOX_UI", "console"}}, UiKind::kConsole, false},
      {true, {{"QUILLBOX_UI", "gtk"}}, UiKind::kGtk, false},
      {false, {{"DISPLAY", ":0"}, {"QUILLBOX_UI", "gtk"}}, UiKind::kConsole, true},
      {true, {{"DISPLAY", ":0"}, {"QUILLBOX_UI", "window"}}, UiKind::kGtk, true},
  };
  for (const auto& c : cases) {
    FakeSources fake;
    fake.gtkBuilt = c.gtkBuilt;
    // insert adds to the default map, so XDG_CONFIG_HOME stays set, and it does not overwrite
    // names already there.
    fake.environment.insert(c.environment.begin(), c.environment.end());
    const auto loaded = Load(fake);
    std::string label = c.gtkBuilt ? "built with gtk;" : "built without gtk;";
    for (const auto& [name, value] : c.environment) {
      label += " " + name + "=" + value;
    }
    EXPECT_EQ(loaded.config.ui, c.expected) << label;
    EXPECT_EQ(Lines(loaded.errors), c.reported ? 1 : 0) << label << ": " << loaded.errors;
  }
  // The file can choose too, and the environment wins over it.
  FakeSources fake;
  fake.gtkBuilt = true;
  fake.environment["DISPLAY"] = ":0";
  fake.file = "ui = console\n";
  EXPECT_EQ(Load(fake).config.ui, UiKind::kConsole);
  fake.environment["QUILLBOX_UI"] = "gtk";
  EXPECT_EQ(Load(fake).config.ui, UiKind::kGtk);
}

TEST(Config, SecretNeverAppearsInAnyReport) {
  // Everything else is wrong at once, from both sources.
  FakeSources fake;
  fake.environment["QUILLBOX_CONSUMER_SECRET"] = kSecret;
  fake.environment["QUILLBOX_SERVICE_URL"] = std::string("https://") + kSecret + "/x";
  fake.environment["QUILLBOX_UI"] = kSecret;
  fake.environment["QUILLBOX_CONNECT_TIMEOUT"] = kSecret;
  // The three reports expected are for the interface and the two timeouts. The secret itself is a
  // valid value in both sources, and the address is kept as text.
  fake.file = std::string("consumer_secret = ") + kSecret + "\nstall_timeout = " + kSecret + "\n";
  const auto loaded = Load(fake);
  // The service address is checked by the plug-in (tests/plugin/module_test.cpp
  // shows that report without the secret too).
  EXPECT_EQ(Lines(loaded.errors), 3) << "reports: " << Lines(loaded.errors);
  EXPECT_EQ(loaded.errors.find(kSecret), std::string::npos);
  // The secret is still loaded, so its absence from the reports does not come from losing it.
  EXPECT_TRUE(loaded.config.consumerSecret == kSecret);
}

}  // namespace
}  // namespace quillbox::platform
