// The WinHTTP transfer under Wine, against the peers transfer_peers.py runs
// on the Linux side of loopback (their ports come in the environment): the
// cases of the curl transfer's test where they carry over, plus the
// redirect rules this transfer applies itself, the TLS trust of the
// stand-in's certificate, and the proxy each request takes from the
// current user's Internet settings.
#include <windows.h>

#include <gtest/gtest.h>
#include <psapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http/transfer.h"
#include "platform/config.h"
#include "platform/hashing.h"
#include "support/file_system_double.h"
#include "support/temp_dir.h"
#include "transfer_test_support.h"

namespace quillbox::http {
namespace {

using quillbox::test::TempDir;
using std::chrono::seconds;
using std::chrono::steady_clock;

std::string Peer(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run this program through transfer_peers.py";
    return "0";
  }
  return value;
}

std::string Local(const char* peer, const std::string& host = "127.0.0.1") {
  return "http://" + host + ":" + Peer(peer);
}

std::string Echo(const std::string& path = "/echo") {
  return Local("QUILLBOX_PEER_ECHO") + path;
}

std::string HeaderOf(const Response& response, const std::string& name) {
  for (const auto& header : response.headers) {
    if (header.name == name) {
      return header.value;
    }
  }
  return "(absent)";
}

// A counter of the peers' own (requests handled, connections taken).
int Count(const char* what) {
  auto transfer = MakeSystemTransfer({});
  return std::stoi(transfer->Perform(Get(Echo(what))).body);
}

TEST(WinHttpTransfer, SendsSegmentsAndFileRangesAsOneBody) {
  TempDir temp;
  const std::string file = Bytes(3 * 1024 * 1024 + 17, 7);
  const auto path = temp.WriteFile("scan.bin", file).string();
  const std::string head = Bytes(1000, 1);
  const std::string tail = "\r\n--end--\r\n";
  Body body;
  body.segments = {head,
                   FileRange{path, 5, file.size() - 5},
                   std::string(),
                   FileRange{path, 0, 0},
                   FileRange{path, 100, 33},
                   tail};
  const std::string expected = head + file.substr(5) + file.substr(100, 33) + tail;

  auto transfer = MakeSystemTransfer({});
  Request request = Post(Echo(), body);
  request.headers = {{"Content-Type", "application/x-thrift"}};
  const Response response = transfer->Perform(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(HeaderOf(response, "X-Seen-Method"), "POST");
  EXPECT_EQ(HeaderOf(response, "X-Seen-Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(HeaderOf(response, "X-Seen-Content-Type"), "application/x-thrift");
  EXPECT_EQ(HeaderOf(response, "X-Seen-Expect"), "(none)");
  EXPECT_TRUE(response.body == expected) << "the body on the wire differs from the segments";
}

TEST(WinHttpTransfer, BodylessRequestsAndDefaultHeaders) {
  auto transfer = MakeSystemTransfer({});
  Response response = transfer->Perform(Get(Echo("/echo?x=1")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(HeaderOf(response, "X-Seen-Method"), "GET");
  EXPECT_EQ(HeaderOf(response, "X-Seen-Target"), "/echo?x=1");
  EXPECT_EQ(HeaderOf(response, "X-Seen-Content-Length"), "(none)");
  EXPECT_EQ(HeaderOf(response, "X-Seen-User-Agent"), "(none)");

  Request post = Post(Echo(), Body{});
  post.userAgent = "Marlowe";
  post.headers = {{"X-Note", ""}};
  response = transfer->Perform(post);
  EXPECT_EQ(HeaderOf(response, "X-Seen-Method"), "POST");
  EXPECT_EQ(HeaderOf(response, "X-Seen-Content-Length"), "0");
  EXPECT_EQ(HeaderOf(response, "X-Seen-Content-Type"), "(none)");
  EXPECT_EQ(HeaderOf(response, "X-Seen-User-Agent"), "Marlowe");
  EXPECT_EQ(HeaderOf(response, "X-Seen-X-Note"), "");  // sent, empty
  EXPECT_EQ(response.body, "");

  // A query right after the host goes out after "/"; a fragment never.
  response = transfer->Perform(Get(Local("QUILLBOX_PEER_ECHO") + "?only=query#part"));
  EXPECT_EQ(HeaderOf(response, "X-Seen-Target"), "/?only=query");
}

TEST(WinHttpTransfer, RefusesRequestsThatCannotBeSentWithoutConnecting) {
  const std::string port = Peer("QUILLBOX_PEER_SILENT");
  const int before = Count("/__silent");
  auto transfer = MakeSystemTransfer({});
  for (const std::string& url : std::vector<std::string>{
           "ftp://127.0.0.1:" + port + "/", "http://user:SECRET@127.0.0.1:" + port + "/?t=SECRET",
           "http:/127.0.0.1:" + port + "/", "http://127.0.0.1:" + port + ":1/",
           "http://127.0.0.1:" + port + "/a b", "http://127.0.0.1%2e:" + port + "/"}) {
    const TransferError error = FailureOf(*transfer, Get(url));
    EXPECT_EQ(error.Failure(), TransferFailure::kRequest) << url;
    EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos);
  }
  Request badMethod = Get("http://127.0.0.1:" + port + "/");
  badMethod.method = "GET / HTTP/1.1\r\nX:";
  EXPECT_EQ(FailureOf(*transfer, badMethod).Failure(), TransferFailure::kRequest);
  Request badHeader = Post("http://127.0.0.1:" + port + "/", Body{});
  badHeader.headers = {{"X-Note", "a\r\nHost: elsewhere"}};
  EXPECT_EQ(FailureOf(*transfer, badHeader).Failure(), TransferFailure::kRequest);
  EXPECT_EQ(Count("/__silent"), before);
}

TEST(WinHttpTransfer, GivesStatusHeadersBodyAndEffectiveUrl) {
  auto transfer = MakeSystemTransfer({});
  Request request = Get(Echo("/created"));
  Response response = transfer->Perform(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body.size(), 200006u);
  EXPECT_TRUE(response.body.starts_with(std::string("a\0b\x7f\x80\xff", 6)));
  EXPECT_EQ(response.effectiveUrl, request.url);
  EXPECT_EQ(HeaderOf(response, "X-Note-Guid"), "1234-abcd");

  // A redirect is an answer of its own unless the request asks to follow.
  request.url = Echo("/moved");
  response = transfer->Perform(request);
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.body, "moved");
  EXPECT_EQ(response.effectiveUrl, request.url);
  request.followRedirects = true;
  response = transfer->Perform(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.effectiveUrl, Echo("/created?from=moved"));
  EXPECT_EQ(HeaderOf(response, "X-Seen-Target"), "/created?from=moved");

  request = Get(Echo("/error"));
  EXPECT_EQ(transfer->Perform(request).status, 503);
}

// The rules WinHTTP would otherwise apply by itself: the method and body
// after each status, credentials kept to their own site, and a bound.
TEST(WinHttpTransfer, FollowsRedirectsByTheCurlRules) {
  auto transfer = MakeSystemTransfer({});
  const struct {
    const char* status;
    const char* method;
    const char* nextMethod;
    const char* nextLength;
  } kCases[] = {
      {"301", "POST", "GET", "0"}, {"302", "POST", "GET", "0"},  {"303", "POST", "GET", "0"},
      {"303", "PUT", "GET", "0"},  {"307", "POST", "POST", "4"}, {"308", "PUT", "PUT", "4"},
      {"302", "PUT", "PUT", "4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.method);
    Body body;
    body.segments = {std::string("data")};
    Request request = Post(Echo(std::string("/status/") + c.status + "?to=/echo?n=1"), body);
    request.method = c.method;
    request.followRedirects = true;
    const Response response = transfer->Perform(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(HeaderOf(response, "X-Seen-Method"), c.nextMethod);
    EXPECT_EQ(HeaderOf(response, "X-Seen-Length"), c.nextLength);
    EXPECT_EQ(HeaderOf(response, "X-Seen-Target"), "/echo?n=1");
    EXPECT_EQ(response.effectiveUrl, Echo("/echo?n=1"));
  }

  // Authorization goes on to the same site, not to another one (here the
  // same server under another name).
  Request request = Get(Echo("/status/302?to=/echo"));
  request.headers = {{"Authorization", "OAuth SECRET"}};
  request.followRedirects = true;
  EXPECT_EQ(HeaderOf(transfer->Perform(request), "X-Seen-Authorization"), "OAuth SECRET");
  request.url = Echo("/status/302?to=" + Local("QUILLBOX_PEER_ECHO", "localhost") + "/echo");
  const Response elsewhere = transfer->Perform(request);
  EXPECT_EQ(elsewhere.effectiveUrl, Local("QUILLBOX_PEER_ECHO", "localhost") + "/echo");
  EXPECT_EQ(HeaderOf(elsewhere, "X-Seen-Authorization"), "(none)");

  request = Get(Echo("/loop"));
  request.followRedirects = true;
  EXPECT_EQ(FailureOf(*transfer, request).Failure(), TransferFailure::kReply);
  request = Get(Echo("/status/302?to=ftp://127.0.0.1/x"));
  request.followRedirects = true;
  EXPECT_EQ(FailureOf(*transfer, request).Failure(), TransferFailure::kRequest);
  request.followRedirects = false;
  EXPECT_EQ(transfer->Perform(request).status, 302);
}

TEST(WinHttpTransfer, BodyFileThatCannotBeReadInFullFailsTheRequest) {
  TempDir temp;
  const auto path = temp.WriteFile("short.bin", Bytes(1000, 9)).string();
  auto transfer = MakeSystemTransfer({});
  const int before = Count("/__count");
  const std::pair<const char*, FileRange> cases[] = {
      {"missing file", FileRange{(temp.Path() / "missing.bin").string(), 0, 10}},
      {"range past the end", FileRange{path, 500, 501}},
      {"offset past the end", FileRange{path, 2000, 1}},
      {"a folder", FileRange{temp.Path().string(), 0, 10}},
  };
  for (const auto& [name, range] : cases) {
    SCOPED_TRACE(name);
    Body body;
    body.segments = {Bytes(70000, 2), range, std::string("after")};
    const TransferError error = FailureOf(*transfer, Post(Echo(), body));
    EXPECT_EQ(error.Failure(), TransferFailure::kBodyFile);
    EXPECT_NE(std::string(error.what()).find(range.path), std::string::npos) << error.what();
  }
  // The server never saw a whole request, so it handled none.
  EXPECT_EQ(Count("/__count"), before);

  Body good;
  good.segments = {FileRange{path, 0, 1000}};
  EXPECT_EQ(transfer->Perform(Post(Echo(), good)).status, 200);
  EXPECT_EQ(Count("/__count"), before + 1);
}

TEST(WinHttpTransfer, AFileRangeIsSentOnlyFromTheFileItExpects) {
  TempDir temp;
  const std::string content = Bytes(300000, 4);
  auto transfer = MakeSystemTransfer({});
  test::FileSystemDouble files;
  const struct {
    const char* name;
    std::function<void(const std::string& path)> change;
    bool sent;
  } kCases[] = {
      {"unchanged", nullptr, true},
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; }, false},
      {"written to while sent",
       [&](const std::string& path) {
         files.SetFaults(FromUtf8(path), {{.changesAfterFirstRead = true}});
       },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp.WriteFile(std::string(c.name) + ".bin", content).string();
    const auto identity = platform::SystemFileSystem().OpenForReading(FromUtf8(path))->Identity();
    if (c.change) {
      c.change(path);
    }
    Body body;
    body.segments = {std::string("head"), FileRange{path, 0, content.size(), identity, &files},
                     std::string("tail")};
    const int before = Count("/__count");
    if (c.sent) {
      const Response response = transfer->Perform(Post(Echo(), body));
      EXPECT_TRUE(response.body == "head" + content + "tail");
    } else {
      const TransferError error = FailureOf(*transfer, Post(Echo(), body));
      EXPECT_EQ(error.Failure(), TransferFailure::kBodyFile);
      EXPECT_NE(std::string(error.what()).find("changed"), std::string::npos) << error.what();
      EXPECT_EQ(Count("/__count"), before);
    }
    EXPECT_EQ(files.Openings(FromUtf8(path)), 1);
  }
}

TEST(WinHttpTransfer, ConnectionRefusedNamesTheHostButNotTheQuery) {
  auto transfer = MakeSystemTransfer({});
  const TransferError error =
      FailureOf(*transfer, Get(Local("QUILLBOX_PEER_UNUSED") + "/oauth?oauth_token=SECRET"));
  EXPECT_EQ(error.Failure(), TransferFailure::kConnect);
  const std::string message = error.what();
  EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
  EXPECT_EQ(message.find("SECRET"), std::string::npos);
}

size_t PeakMemoryKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PeakWorkingSetSize / 1024;
}

// The stall time-out bounds every exchange that has connected; the bound
// asserted is generous: it shows that the call ends, not how fast.
TEST(WinHttpTransfer, StallTimeOutEndsSilentExchanges) {
  TransferSettings settings;
  settings.stallTimeoutSeconds = 1;
  const auto kBound = seconds(15);
  for (const char* peer : {"QUILLBOX_PEER_SILENT", "QUILLBOX_PEER_STALL"}) {
    SCOPED_TRACE(peer);
    auto transfer = MakeSystemTransfer(settings);
    const auto start = steady_clock::now();
    const TransferError error = FailureOf(*transfer, Get(Local(peer) + "/"));
    EXPECT_EQ(error.Failure(), TransferFailure::kTimeout) << error.what();
    EXPECT_LT(steady_clock::now() - start, kBound);
  }
  {
    SCOPED_TRACE("server stops reading a large file body");
    TempDir temp;
    const auto path = temp.Path() / "large.bin";
    const uint64_t size = 256ull * 1024 * 1024;
    { std::ofstream create(path); }
    std::filesystem::resize_file(path, size);
    const size_t before = PeakMemoryKiB();
    auto transfer = MakeSystemTransfer(settings);
    Body body;
    body.segments = {FileRange{path.string(), 0, size}};
    const auto start = steady_clock::now();
    const TransferError error =
        FailureOf(*transfer, Post(Local("QUILLBOX_PEER_SILENT") + "/", body));
    EXPECT_EQ(error.Failure(), TransferFailure::kTimeout) << error.what();
    EXPECT_LT(steady_clock::now() - start, kBound);
    // Streamed, not loaded: the peak grew by far less than the range.
    EXPECT_LT(PeakMemoryKiB() - before, 64u * 1024);
  }
}

TEST(WinHttpTransfer, SlowAnswerThatKeepsMovingIsNotCutOff) {
  TransferSettings settings;
  settings.stallTimeoutSeconds = 2;
  auto transfer = MakeSystemTransfer(settings);
  const Response response = transfer->Perform(Get(Local("QUILLBOX_PEER_SLOW") + "/"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "0123456789");
}

TEST(WinHttpTransfer, AnswerBodiesOverTheLimitAreRefused) {
  const size_t big = 300 * 1024;
  auto transfer = MakeSystemTransfer({});
  for (const char* path : {"/fixed", "/chunked"}) {
    SCOPED_TRACE(path);
    Request request = Get(Echo(path));
    request.maxBodyBytes = big - 1;
    EXPECT_EQ(FailureOf(*transfer, request).Failure(), TransferFailure::kReply);
    request.maxBodyBytes = big;
    EXPECT_EQ(transfer->Perform(request).body.size(), big);
  }
}

// TLS against the stand-in (its certificate names localhost and 127.0.0.1)
// and a peer whose certificate names localhost only.
class WinHttpTransferTls : public ::testing::Test {
 protected:
  // The stand-in under the name "localhost": Wine's certificate check
  // matches host names only, not the IP address its certificate names too.
  static std::string StandIn(const std::string& path = "/") {
    std::string url = Peer("QUILLBOX_PEER_STANDIN");
    if (const size_t host = url.find("127.0.0.1"); host != std::string::npos) {
      url.replace(host, 9, "localhost");
    }
    return url + path;
  }
  static TransferSettings Trusting(const std::string& caFile) {
    TransferSettings settings;
    settings.caFile = caFile;
    return settings;
  }
  static std::string Tls(const std::string& host) {
    return "https://" + host + ":" + Peer("QUILLBOX_PEER_TLS") + "/";
  }
};

TEST_F(WinHttpTransferTls, StandInCertificateIsRefusedUnlessTrusted) {
  auto untrusting = MakeSystemTransfer({});
  const TransferError error = FailureOf(*untrusting, Get(StandIn()));
  EXPECT_EQ(error.Failure(), TransferFailure::kTls) << error.what();

  auto trusting = MakeSystemTransfer(Trusting(Peer("QUILLBOX_PEER_STANDIN_CERT")));
  for (int i = 0; i < 2; ++i) {
    const Response response = trusting->Perform(Get(StandIn("/")));
    EXPECT_EQ(response.status, 200);
  }
}

TEST_F(WinHttpTransferTls, CaFileOfTheConfigurationIsTrusted) {
  std::ostringstream reports;
  ASSERT_EQ(_putenv_s("QUILLBOX_CA_FILE", Peer("QUILLBOX_PEER_STANDIN_CERT").c_str()), 0);
  const platform::Config config = platform::LoadConfig(platform::ProcessConfigSources(), reports);
  _putenv_s("QUILLBOX_CA_FILE", "");
  EXPECT_EQ(reports.str(), "");
  auto transfer = MakeSystemTransfer(TransferSettingsFor(config));
  EXPECT_EQ(transfer->Perform(Get(StandIn("/"))).status, 200);
}

TEST_F(WinHttpTransferTls, HostNameMustMatchTheCertificate) {
  auto transfer = MakeSystemTransfer(Trusting(Peer("QUILLBOX_PEER_TLS_CERT")));
  EXPECT_EQ(transfer->Perform(Get(Tls("localhost"))).body, "secure");
  EXPECT_EQ(FailureOf(*transfer, Get(Tls("127.0.0.1"))).Failure(), TransferFailure::kTls);
}

// A server whose certificate the extra file does not vouch for never sees
// the request: not its path, not its query.
TEST_F(WinHttpTransferTls, AnUntrustedServerNeverSeesTheRequest) {
  const int before = Count("/__tls");
  auto transfer = MakeSystemTransfer(Trusting(Peer("QUILLBOX_PEER_STANDIN_CERT")));
  Request request = Get(Tls("localhost") + "oauth?oauth_verifier=SECRET");
  const TransferError error = FailureOf(*transfer, request);
  EXPECT_EQ(error.Failure(), TransferFailure::kTls);
  EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos);
  EXPECT_EQ(Count("/__tls"), before);
}

TEST_F(WinHttpTransferTls, SchemeAloneDecidesTls) {
  auto transfer = MakeSystemTransfer(Trusting(Peer("QUILLBOX_PEER_TLS_CERT")));
  // http to the TLS peer speaks plain HTTP, which fails...
  EXPECT_THROW(transfer->Perform(Get("http://localhost:" + Peer("QUILLBOX_PEER_TLS") + "/")),
               TransferError);
  // ...and https to a plain server on a port other than 443 tries TLS.
  const std::string echo = Peer("QUILLBOX_PEER_ECHO");
  EXPECT_EQ(FailureOf(*transfer, Get("https://localhost:" + echo + "/")).Failure(),
            TransferFailure::kTls);
  EXPECT_EQ(transfer->Perform(Get("http://localhost:" + echo + "/")).body, "plain");
}

TEST_F(WinHttpTransferTls, UnusableCaFileFailsTlsAndSaysWhy) {
  TempDir temp;
  const std::string missing = (temp.Path() / "missing.pem").string();
  const std::string garbage = temp.WriteFile("garbage.pem", "not a certificate\n").string();
  const std::filesystem::path certificate(Peer("QUILLBOX_PEER_STANDIN_CERT"));
  std::string pem(static_cast<size_t>(std::filesystem::file_size(certificate)), '\0');
  std::ifstream(certificate, std::ios::binary)
      .read(pem.data(), static_cast<std::streamsize>(pem.size()));
  ASSERT_FALSE(pem.empty());
  pem.insert(pem.find('\n') + 1, "!!!!\n");
  const std::string broken = temp.WriteFile("broken.pem", pem).string();
  for (const std::string& file : {missing, garbage, broken}) {
    SCOPED_TRACE(file);
    auto transfer = MakeSystemTransfer(Trusting(file));
    const TransferError error = FailureOf(*transfer, Get(StandIn()));
    EXPECT_EQ(error.Failure(), TransferFailure::kTls);
    EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
  }
}

// ---------------------------------------------------------------------------
// Proxy discovery from the current user's Internet settings.

// The settings as WinHttpGetIEProxyConfigForCurrentUser reads them: the
// REG_BINARY value DefaultConnectionSettings under this key, three DWORDs
// (the layout's version 0x46, a counter, the flags below) and then the
// proxy, the bypass list and the PAC address, each a DWORD byte count and
// its ANSI characters without a terminator.
constexpr wchar_t kConnectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kConnectionSettings[] = L"DefaultConnectionSettings";
constexpr DWORD kSettingsVersion = 0x46;
constexpr DWORD kDirect = 1;
constexpr DWORD kNamedProxy = 2;
constexpr DWORD kPacAddress = 4;
constexpr DWORD kAutoDetect = 8;
// The counter of the values this test writes, so that a value left behind
// by a run that was killed before its teardown is not taken for the user's.
constexpr DWORD kWrittenHere = 0x51425058;

struct InternetSettings {
  DWORD flags = kDirect;
  std::string proxy;
  std::string bypass;
  std::string pacAddress;
};

InternetSettings Direct() {
  return InternetSettings{kDirect, "", "", ""};
}

InternetSettings NamedProxy(const std::string& proxy, const std::string& bypass = "") {
  return InternetSettings{kNamedProxy, proxy, bypass, ""};
}

// A PAC address, with a named proxy beside it when `proxy` is given.
InternetSettings Script(const std::string& pacAddress, const std::string& proxy = "") {
  return InternetSettings{kPacAddress | (proxy.empty() ? 0 : kNamedProxy), proxy, "", pacAddress};
}

std::vector<BYTE> Encode(const InternetSettings& settings) {
  std::vector<BYTE> bytes;
  const auto word = [&](DWORD value) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<BYTE>(value >> shift));
    }
  };
  const auto text = [&](const std::string& value) {
    word(static_cast<DWORD>(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
  };
  word(kSettingsVersion);
  word(kWrittenHere);
  word(settings.flags);
  text(settings.proxy);
  text(settings.bypass);
  text(settings.pacAddress);
  return bytes;
}

// WinHTTP's global text as bytes ("(null)" for none), and freed.
std::string TakeText(wchar_t* text) {
  if (text == nullptr) {
    return "(null)";
  }
  std::string bytes;
  for (const wchar_t* unit = text; *unit != L'\0'; ++unit) {
    bytes += static_cast<char>(*unit & 0xff);
  }
  GlobalFree(text);
  return bytes;
}

bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Sets the Internet settings of the Wine prefix, which every Windows test
// program shares (a program that sends WinHTTP requests takes the lock
// windows.cmake gives this one), and puts back what was there before.
// Every case writes auto-detection off: Wine reads a missing value as
// auto-detection on, and no case may wait on a WPAD lookup.
class WinHttpTransferProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunsUnderWine()) {
      GTEST_SKIP() << "these cases change the user's Internet settings: run only under Wine";
    }
    DWORD created = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, &created),
              ERROR_SUCCESS);
    createdKey_ = created == REG_CREATED_NEW_KEY;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, kConnectionSettings, nullptr, &type, nullptr, &size) ==
        ERROR_SUCCESS) {
      std::vector<BYTE> value(size);
      ASSERT_EQ(RegQueryValueExW(key_, kConnectionSettings, nullptr, &type, value.data(), &size),
                ERROR_SUCCESS);
      value.resize(size);
      const std::vector<BYTE> mark = Encode(Direct());
      const bool leftHere = type == REG_BINARY && value.size() >= 8 &&
                            std::equal(mark.begin(), mark.begin() + 8, value.begin());
      if (!leftHere) {
        previous_ = std::move(value);
        previousType_ = type;
      }
    }
  }

  void TearDown() override {
    if (key_ == nullptr) {
      return;
    }
    if (previous_) {
      EXPECT_EQ(RegSetValueExW(key_, kConnectionSettings, 0, previousType_, previous_->data(),
                               static_cast<DWORD>(previous_->size())),
                ERROR_SUCCESS);
    } else {
      RegDeleteValueW(key_, kConnectionSettings);
    }
    RegCloseKey(key_);
    if (createdKey_) {
      RegDeleteKeyW(HKEY_CURRENT_USER, kConnectionsKey);
    }
  }

  // Writes the settings and checks that WinHTTP reads them back as meant,
  // so that a case failing later is about the transfer, not the layout.
  static ::testing::AssertionResult Use(HKEY key, const InternetSettings& settings) {
    const std::vector<BYTE> bytes = Encode(settings);
    if (RegSetValueExW(key, kConnectionSettings, 0, REG_BINARY, bytes.data(),
                       static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS) {
      return ::testing::AssertionFailure() << "cannot write the Internet settings";
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG read{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&read)) {
      return ::testing::AssertionFailure() << "WinHTTP cannot read them: " << GetLastError();
    }
    const auto expected = [](bool set, const std::string& value) {
      return set && !value.empty() ? value : std::string("(null)");
    };
    const std::string proxy = TakeText(read.lpszProxy);
    const std::string bypass = TakeText(read.lpszProxyBypass);
    const std::string pac = TakeText(read.lpszAutoConfigUrl);
    const bool autoDetect = read.fAutoDetect != FALSE;
    if (proxy != expected(settings.flags & kNamedProxy, settings.proxy) ||
        bypass != expected(settings.flags & kNamedProxy, settings.bypass) ||
        pac != expected(settings.flags & kPacAddress, settings.pacAddress) ||
        autoDetect != ((settings.flags & kAutoDetect) != 0)) {
      return ::testing::AssertionFailure()
             << "WinHTTP reads proxy " << proxy << ", bypass " << bypass << ", PAC " << pac
             << ", auto-detect " << autoDetect;
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Use(const InternetSettings& settings) const {
    return Use(key_, settings);
  }

  // What the proxy peer took so far: the number of requests and the target
  // of the last one (asked of the peer directly or through itself).
  static std::pair<int, std::string> ProxySeen() {
    auto transfer = MakeSystemTransfer({});
    const std::string seen = transfer->Perform(Get(Local("QUILLBOX_PEER_PROXY") + "/__proxy")).body;
    const size_t space = seen.find(' ');
    return {std::stoi(seen.substr(0, space)), seen.substr(space + 1)};
  }

  // The proxy peer under another name than the echo peer's: Wine's WinHTTP
  // sends the absolute address to a proxy only when the proxy's host name
  // differs from the target's (it does not look at the port).
  static std::string Proxy() { return "localhost:" + Peer("QUILLBOX_PEER_PROXY"); }
  static std::string PacAddress() { return Local("QUILLBOX_PEER_PAC") + "/proxy.pac"; }

  HKEY key_ = nullptr;
  bool createdKey_ = false;
  std::optional<std::vector<BYTE>> previous_;
  DWORD previousType_ = REG_BINARY;
};

// Where each request goes under each kind of setting: through the proxy
// peer (which then saw the absolute address, and answers for itself) or
// straight to the echo peer.
TEST_F(WinHttpTransferProxy, SettingsDecideWhereEachRequestGoes) {
  const std::string unusedPac = Local("QUILLBOX_PEER_UNUSED") + "/proxy.pac";
  const std::string byName = Local("QUILLBOX_PEER_ECHO", "localhost") + "/echo?x=1";
  const struct {
    const char* name;
    InternetSettings settings;
    std::string url;
    bool viaProxy;
  } kCases[] = {
      {"nothing set", Direct(), Echo("/echo?x=1"), false},
      {"named proxy", NamedProxy(Proxy()), Echo("/echo?x=1"), true},
      {"proxy per scheme", NamedProxy("https=localhost:1;http=" + Proxy()), Echo("/echo?x=1"),
       true},
      {"proxy for https only", NamedProxy("https=" + Proxy()), Echo("/echo?x=1"), false},
      {"proxy written as an address", NamedProxy("http://" + Proxy()), Echo("/echo?x=1"), true},
      {"bypass names the host", NamedProxy(Proxy(), "127.0.0.1"), Echo("/echo?x=1"), false},
      // Wine matches a bypass entry as the whole name, "<local>", or "*."
      // and a domain; a wildcard elsewhere ("127.0.0.*") never matches there.
      {"bypass list names the host among others", NamedProxy(Proxy(), "*.invalid;127.0.0.1"),
       Echo("/echo?x=1"), false},
      {"bypass <local> covers a name without a dot", NamedProxy(Proxy(), "<local>"), byName, false},
      {"bypass of other hosts", NamedProxy(Proxy(), "example.invalid;<local>"), Echo(), true},
      {"script: proxy for /echo", Script(PacAddress()), Echo("/echo?x=1"), true},
      {"script: direct for another path", Script(PacAddress()), Echo("/created"), false},
      {"script: direct for another host", Script(PacAddress()), byName, false},
      // The script's answer wins over the named proxy of the same settings...
      {"script's direct over a named proxy", Script(PacAddress(), Proxy()), Echo("/created"),
       false},
      // ...and the named proxy holds when there is no script to be had.
      {"named proxy when the script cannot be fetched", Script(unusedPac, Proxy()),
       Echo("/echo?x=1"), true},
      {"direct when the script cannot be fetched", Script(unusedPac), Echo("/echo?x=1"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Use(c.settings));
    const int before = ProxySeen().first;
    auto transfer = MakeSystemTransfer({});
    const Response response = transfer->Perform(Get(c.url));
    const auto [count, target] = ProxySeen();
    if (c.viaProxy) {
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, "via proxy");
      EXPECT_EQ(HeaderOf(response, "X-Seen-Target"), c.url);
      EXPECT_EQ(count, before + 1);
      EXPECT_EQ(target, c.url);
    } else {
      EXPECT_NE(response.body, "via proxy");
      EXPECT_EQ(HeaderOf(response, "X-Seen-Target"), c.url.substr(c.url.find('/', 7)));
      EXPECT_EQ(count, before);
    }
  }
}

// The settings are read for every request, so a change reaches a transfer
// already in use.
TEST_F(WinHttpTransferProxy, EachRequestTakesTheSettingsInForce) {
  auto transfer = MakeSystemTransfer({});
  ASSERT_TRUE(Use(NamedProxy(Proxy())));
  EXPECT_EQ(transfer->Perform(Get(Echo())).body, "via proxy");
  ASSERT_TRUE(Use(Direct()));
  EXPECT_EQ(HeaderOf(transfer->Perform(Get(Echo())), "X-Seen-Target"), "/echo");
  ASSERT_TRUE(Use(Script(PacAddress())));
  EXPECT_EQ(transfer->Perform(Get(Echo())).body, "via proxy");
  EXPECT_EQ(HeaderOf(transfer->Perform(Get(Echo("/created"))), "X-Seen-Target"), "/created");
}

}  // namespace
}  // namespace quillbox::http
