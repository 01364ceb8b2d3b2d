// The module's reading of the configuration: the service address is
// checked with the URL parser the requests use, reported once and replaced
// by the build's default when it is not one.
#include "plugin/module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "platform/build_defaults.h"
#include "support/plugin_loader.h"
#include "support/stderr_capture.h"

namespace quillbox {
namespace {

// The state after one check: the config as the check left it, and the text it wrote to its error
// stream.
struct Checked {
  platform::Config config;
  std::string errors;
};

// Runs the check on a config holding only the given address and origin. The check edits the config
// in place and writes to a string stream, so the returned pair shows both effects. The origin is
// the text a report uses to say where the address came from.
Checked Check(const std::string& url, const std::string& origin = "QUILLBOX_SERVICE_URL") {
  Checked checked;
  checked.config.serviceUrl = url;
  checked.config.serviceUrlOrigin = origin;
  std::ostringstream errors;
  CheckServiceAddress(checked.config, errors);
  checked.errors = errors.str();
  return checked;
}

TEST(ServiceAddress, SchemeHostAndPortAreKept) {
  // Includes the upper port bound, 65535, an upper-case scheme and a port with a leading zero.
  for (const char* url : {"https://www.evernote.com", "http://localhost", "http://127.0.0.1:65535",
                          "https://[::1]:8443", "https://sandbox.evernote.com:443",
                          "HTTPS://www.evernote.com", "http://127.0.0.1:08080"}) {
    const Checked checked = Check(url);
    EXPECT_EQ(checked.errors, "") << url;
    EXPECT_EQ(checked.config.serviceUrl, url);
  }
}

TEST(ServiceAddress, AnythingElseIsReportedOnceAndTheDefaultUsed) {
  // Ports 0 and 65536 lie just outside the accepted range. The last entry holds a line break of
  // its own, so a report that copied the address would have two newlines and fail the count below.
  const char* bad[] = {"",
                       "www.evernote.com",
                       "ftp://www.evernote.com",
                       "https://",
                       "https:///",
                       "https://www.evernote.com/edam/user",
                       "https://www.evernote.com?x=1",
                       "https://www.evernote.com#top",
                       "https://user@www.evernote.com",
                       "https://www.evernote.com:",
                       "https://www.evernote.com:abc",
                       "https://www.evernote.com:0",
                       "https://www.evernote.com:65536",
                       "https://:443",
                       "https://[::1",
                       "https://[]:443",
                       "https://[::1]x",
                       "https://ever note.com",
                       "https://ever%6eote.com",
                       "https://www.evernote.com\r\nHost: other"};
  for (const char* url : bad) {
    const Checked checked = Check(url, "'service_url' in /home/ann/.config/quillbox/quillbox.conf");
    EXPECT_EQ(checked.config.serviceUrl, platform::kDefaultServiceUrl) << url;
    EXPECT_EQ(std::count(checked.errors.begin(), checked.errors.end(), '\n'), 1)
        << url << ": " << checked.errors;
    EXPECT_NE(checked.errors.find("'service_url' in /home/ann/.config/quillbox/quillbox.conf"),
              std::string::npos)
        << checked.errors;
  }
}

TEST(ServiceAddress, TheReportNamesTheSourceNotTheValue) {
  // A secret pasted into the wrong variable must not be echoed.
  const std::string secret = "5e023a5d7161fa1f";
  // The path makes the address one the check refuses, so a report is written. Without "/x" the
  // digits could pass as a host name, and the search for them in an empty text would prove
  // nothing.
  const Checked checked = Check("https://" + secret + "/x");
  EXPECT_EQ(checked.errors.find(secret), std::string::npos);
  EXPECT_NE(checked.errors.find("QUILLBOX_SERVICE_URL"), std::string::npos);
}

// The check runs where the plug-in reads its configuration, as it loads.
TEST(ServiceAddress, IsCheckedWhenThePluginLoads) {
  const char* old = std::getenv("QUILLBOX_SERVICE_URL");
  // The value is copied before setenv, which may invalidate the pointer from getenv. An empty
  // optional means the variable was unset, which differs from set but empty.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("QUILLBOX_SERVICE_URL", "https://www.evernote.com/edam/user", 1);
  // An optional lets the plug-in be constructed inside the capture and still be there for the
  // checks after it.
  std::optional<test::LoadedPlugin> plugin;
  const std::string errors = fixtures::StandardErrorOf([&plugin] { plugin.emplace(); });
  // The environment is restored before the expectations, so a failing one cannot leave the changed
  // address to later tests.
  if (saved) {
    setenv("QUILLBOX_SERVICE_URL", saved->c_str(), 1);
  } else {
    unsetenv("QUILLBOX_SERVICE_URL");
  }
  // A refused address does not stop the plug-in from loading.
  EXPECT_TRUE(plugin->Loaded());
  EXPECT_EQ(errors, std::string("Quillbox: QUILLBOX_SERVICE_URL is not a service address (http or "
                                "https, host, optional port); using ") +
                        platform::kDefaultServiceUrl + "\n");
}

}  // namespace
}  // namespace quillbox
