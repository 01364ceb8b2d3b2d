// The curl transfer against peers on loopback: bodies, answers, refused
// URLs, time-outs, TLS trust and proxy use.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include "http/transfer.h"
#include "loopback.h"
#include "platform/config.h"
#include "support/file_system_double.h"
#include "support/temp_dir.h"
#include "transfer_test_support.h"

namespace quillbox::http {
namespace {

using quillbox::test::HttpServer;
using quillbox::test::ScopedEnv;
using quillbox::test::ScriptedPeer;
using quillbox::test::SilentListener;
using quillbox::test::TempDir;
using std::chrono::seconds;
using std::chrono::steady_clock;

// What an echoing server saw of the last request.
struct Seen {
  std::mutex mutex;
  int requests = 0;
  std::string method;
  std::string target;
  std::string body;
  httplib::Headers headers;

  void Record(const httplib::Request& request) {
    std::lock_guard lock(mutex);
    ++requests;
    method = request.method;
    target = request.target;
    body = request.body;
    headers = request.headers;
  }
  int Requests() {
    std::lock_guard lock(mutex);
    return requests;
  }
};

// Answers every method on every path with "echo" and records the request.
void EchoEverything(httplib::Server& server, Seen& seen) {
  const auto handler = [&seen](const httplib::Request& request, httplib::Response& response) {
    seen.Record(request);
    response.set_content("echo", "text/plain");
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
}

std::string HeaderOf(const httplib::Headers& headers, const std::string& name) {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string("(none)") : found->second;
}

TEST(CurlTransfer, SendsSegmentsAndFileRangesAsOneBody) {
  TempDir temp;
  // Large enough for curl to ask several times and for reads to straddle
  // segment boundaries.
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

  HttpServer server;
  Seen seen;
  EchoEverything(server.Server(), seen);
  server.Start();
  auto transfer = MakeCurlTransfer({});
  Request request = Post(server.Url() + "/upload", body);
  request.headers = {{"Content-Type", "application/x-thrift"}};
  const Response response = transfer->Perform(request);

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(HeaderOf(seen.headers, "Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(HeaderOf(seen.headers, "Content-Type"), "application/x-thrift");
  // No 100-continue round trip before a large body.
  EXPECT_EQ(HeaderOf(seen.headers, "Expect"), "(none)");
  EXPECT_TRUE(seen.body == expected) << "the body on the wire differs from the segments";
}

TEST(CurlTransfer, BodylessRequestsAndDefaultHeaders) {
  HttpServer server;
  Seen seen;
  EchoEverything(server.Server(), seen);
  server.Start();
  auto transfer = MakeCurlTransfer({});

  Request get;
  get.url = server.Url() + "/page?x=1";
  EXPECT_EQ(transfer->Perform(get).status, 200);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/page?x=1");
  EXPECT_EQ(HeaderOf(seen.headers, "Content-Length"), "(none)");
  EXPECT_EQ(HeaderOf(seen.headers, "User-Agent"), "(none)");

  // A POST without body says so; curl names no form type of its own.
  Request post = Post(server.Url() + "/form", Body{});
  post.userAgent = "Marlowe";
  EXPECT_EQ(transfer->Perform(post).status, 200);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(HeaderOf(seen.headers, "Content-Length"), "0");
  EXPECT_EQ(HeaderOf(seen.headers, "Content-Type"), "(none)");
  EXPECT_EQ(HeaderOf(seen.headers, "User-Agent"), "Marlowe");
  EXPECT_EQ(seen.body, "");
}

TEST(CurlTransfer, RefusesRequestsThatCannotBeSentWithoutConnecting) {
  SilentListener listener;
  const std::string port = std::to_string(listener.Port());
  auto transfer = MakeCurlTransfer({});
  for (const std::string& url : std::vector<std::string>{
           "ftp://127.0.0.1:" + port + "/", "http://user:SECRET@127.0.0.1:" + port + "/?t=SECRET",
           "http:/127.0.0.1:" + port + "/", "http://127.0.0.1:" + port + ":1/",
           "dict://127.0.0.1:" + port + "/"}) {
    Request request;
    request.url = url;
    const TransferError error = FailureOf(*transfer, request);
    EXPECT_EQ(error.Failure(), TransferFailure::kRequest);
    EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos);
  }
  Request badMethod;
  badMethod.url = "http://127.0.0.1:" + port + "/";
  badMethod.method = "GET / HTTP/1.1\r\nX:";
  EXPECT_EQ(FailureOf(*transfer, badMethod).Failure(), TransferFailure::kRequest);
  Request badHeader = Post("http://127.0.0.1:" + port + "/", Body{});
  badHeader.headers = {{"X-Note", "a\r\nHost: elsewhere"}};
  EXPECT_EQ(FailureOf(*transfer, badHeader).Failure(), TransferFailure::kRequest);

  EXPECT_EQ(listener.TakeConnections(), 0);
}

TEST(CurlTransfer, GivesStatusHeadersBodyAndEffectiveUrl) {
  HttpServer server;
  const std::string body = std::string("a\0b\x7f\x80\xff", 6) + Bytes(200000, 3);
  server.Server().Get("/created", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 201;
    response.set_header("X-Note-Guid", "1234-abcd");
    response.set_content(body, "application/octet-stream");
  });
  server.Server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/created?from=moved");
    response.set_content("moved", "text/plain");
  });
  server.Server().Get("/error", [](const httplib::Request&, httplib::Response& response) {
    response.status = 503;
    response.set_content("busy", "text/plain");
  });
  server.Start();
  auto transfer = MakeCurlTransfer({});

  Request request;
  request.url = server.Url() + "/created";
  Response response = transfer->Perform(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_TRUE(response.body == body);
  EXPECT_EQ(response.effectiveUrl, request.url);
  bool found = false;
  for (const auto& header : response.headers) {
    found = found || (header.name == "X-Note-Guid" && header.value == "1234-abcd");
  }
  EXPECT_TRUE(found);

  // A redirect is an answer of its own unless the request asks to follow.
  request.url = server.Url() + "/moved";
  response = transfer->Perform(request);
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.body, "moved");
  request.followRedirects = true;
  response = transfer->Perform(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.effectiveUrl, server.Url() + "/created?from=moved");

  // An error status is a response, not a failure.
  request.url = server.Url() + "/error";
  EXPECT_EQ(transfer->Perform(request).status, 503);
}

TEST(CurlTransfer, BodyFileThatCannotBeReadInFullFailsTheRequest) {
  TempDir temp;
  const auto path = temp.WriteFile("short.bin", Bytes(1000, 9)).string();
  HttpServer server;
  Seen seen;
  EchoEverything(server.Server(), seen);
  server.Start();
  auto transfer = MakeCurlTransfer({});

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
    const TransferError error = FailureOf(*transfer, Post(server.Url() + "/upload", body));
    EXPECT_EQ(error.Failure(), TransferFailure::kBodyFile);
    EXPECT_NE(std::string(error.what()).find(range.path), std::string::npos) << error.what();
  }
  // The server never saw a whole request, so it handled none.
  EXPECT_EQ(seen.Requests(), 0);

  // The same transfer goes on working.
  Body good;
  good.segments = {FileRange{path, 0, 1000}};
  EXPECT_EQ(transfer->Perform(Post(server.Url() + "/upload", good)).status, 200);
  EXPECT_EQ(seen.Requests(), 1);
}

TEST(CurlTransfer, AFileRangeIsSentOnlyFromTheFileItExpects) {
  TempDir temp;
  const std::string content = Bytes(300000, 4);
  HttpServer server;
  Seen seen;
  EchoEverything(server.Server(), seen);
  server.Start();
  auto transfer = MakeCurlTransfer({});
  test::FileSystemDouble files;

  const struct {
    const char* name;
    std::function<void(const std::string& path)> change;  // after the identity was taken
    bool sent;
  } kCases[] = {
      {"unchanged", nullptr, true},
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; }, false},
      {"replaced by another file",
       [&](const std::string& path) {
         // Made while the first still exists, so it is another file.
         const auto other = temp.WriteFile("other.bin", content);
         std::filesystem::rename(other, path);
       },
       false},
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
    const int before = seen.Requests();
    if (c.sent) {
      EXPECT_EQ(transfer->Perform(Post(server.Url() + "/upload", body)).status, 200);
      std::lock_guard lock(seen.mutex);
      EXPECT_TRUE(seen.body == "head" + content + "tail");
    } else {
      const TransferError error = FailureOf(*transfer, Post(server.Url() + "/upload", body));
      EXPECT_EQ(error.Failure(), TransferFailure::kBodyFile);
      EXPECT_NE(std::string(error.what()).find("changed"), std::string::npos) << error.what();
      EXPECT_EQ(seen.Requests(), before);
    }
    // Every range is read through the file system it names.
    EXPECT_EQ(files.Openings(FromUtf8(path)), 1);
  }
}

TEST(CurlTransfer, ConnectionRefusedNamesTheHostButNotTheQuery) {
  auto transfer = MakeCurlTransfer({});
  Request request;
  request.url =
      "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/oauth?oauth_token=SECRET";
  const TransferError error = FailureOf(*transfer, request);
  EXPECT_EQ(error.Failure(), TransferFailure::kConnect);
  const std::string message = error.what();
  EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
  EXPECT_EQ(message.find("SECRET"), std::string::npos);
}

// The stall time-out is the only bound on a request that has connected;
// these cases would otherwise hang. The bound asserted is generous: it
// shows that the call ends, not how fast.
TEST(CurlTransfer, StallTimeOutEndsSilentExchanges) {
  TransferSettings settings;
  settings.stallTimeoutSeconds = 1;
  const auto kBound = seconds(10);

  {
    SCOPED_TRACE("server accepts and never answers");
    SilentListener listener;
    auto transfer = MakeCurlTransfer(settings);
    Request request;
    request.url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
    const auto start = steady_clock::now();
    EXPECT_EQ(FailureOf(*transfer, request).Failure(), TransferFailure::kTimeout);
    EXPECT_LT(steady_clock::now() - start, kBound);
  }
  {
    SCOPED_TRACE("server stops in the middle of the body");
    ScriptedPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"},
                      std::chrono::milliseconds(0));
    auto transfer = MakeCurlTransfer(settings);
    Request request;
    request.url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/";
    const auto start = steady_clock::now();
    EXPECT_EQ(FailureOf(*transfer, request).Failure(), TransferFailure::kTimeout);
    EXPECT_LT(steady_clock::now() - start, kBound);
  }
  {
    SCOPED_TRACE("server stops reading a large file body");
    TempDir temp;
    const auto path = temp.Path() / "sparse.bin";
    const uint64_t size = 256ull * 1024 * 1024;
    { std::ofstream create(path); }
    std::filesystem::resize_file(path, size);  // sparse: no disk space used
    rusage before{};
    getrusage(RUSAGE_SELF, &before);

    SilentListener listener;
    auto transfer = MakeCurlTransfer(settings);
    Body body;
    body.segments = {FileRange{path.string(), 0, size}};
    const auto start = steady_clock::now();
    EXPECT_EQ(FailureOf(*transfer,
                        Post("http://127.0.0.1:" + std::to_string(listener.Port()) + "/", body))
                  .Failure(),
              TransferFailure::kTimeout);
    EXPECT_LT(steady_clock::now() - start, kBound);
    // The file range was streamed, not loaded: the peak memory of the
    // process grew by far less than the range.
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024);  // KiB
  }
}

TEST(CurlTransfer, SlowAnswerThatKeepsMovingIsNotCutOff) {
  // Eleven pieces a quarter second apart: the answer takes longer than the
  // stall time-out, but bytes never stop for that long.
  std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"};
  for (char c = '0'; c <= '9'; ++c) {
    pieces.emplace_back(1, c);
  }
  ScriptedPeer peer(pieces, std::chrono::milliseconds(250));
  TransferSettings settings;
  settings.stallTimeoutSeconds = 2;
  auto transfer = MakeCurlTransfer(settings);
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/";
  const Response response = transfer->Perform(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "0123456789");
}

// A body limit holds for announced lengths and for chunked answers, whose
// length is known only at their end; a body exactly at the limit is taken.
TEST(CurlTransfer, AnswerBodiesOverTheLimitAreRefused) {
  const std::string big = Bytes(300 * 1024, 3);
  HttpServer server;
  server.Server().Get("/fixed", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(big, "application/octet-stream");
  });
  server.Server().Get("/chunked", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
          if (offset < big.size()) {
            sink.write(big.data() + offset, std::min<size_t>(4096, big.size() - offset));
          } else {
            sink.done();
          }
          return true;
        });
  });
  server.Start();
  auto transfer = MakeCurlTransfer({});
  for (const char* path : {"/fixed", "/chunked"}) {
    SCOPED_TRACE(path);
    Request request;
    request.url = server.Url() + path;
    request.maxBodyBytes = big.size() - 1;
    const TransferError error = FailureOf(*transfer, request);
    EXPECT_EQ(error.Failure(), TransferFailure::kReply) << error.what();

    request.maxBodyBytes = big.size();
    EXPECT_EQ(transfer->Perform(request).body, big);
  }
}

class CurlTransferTls : public ::testing::Test {
 protected:
  void SetUp() override {
    certificate_ = test::MakeSelfSignedCertificate(temp_.Path(), "localhost");
    server_ = std::make_unique<HttpServer>(certificate_.certificate, certificate_.key);
    // A new connection (and handshake) for every request.
    server_->Server().set_keep_alive_max_count(1);
    server_->Server().Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secure", "text/plain");
    });
    server_->Start();
  }

  Request Get(const std::string& host, const std::string& scheme = "https") const {
    Request request;
    request.url = scheme + "://" + host + ":" + std::to_string(server_->Port()) + "/";
    return request;
  }

  TempDir temp_;
  test::CertificateFiles certificate_;
  std::unique_ptr<HttpServer> server_;
};

TEST_F(CurlTransferTls, SelfSignedCertificateIsRefusedUnlessTrusted) {
  auto untrusting = MakeCurlTransfer({});
  EXPECT_EQ(FailureOf(*untrusting, Get("localhost")).Failure(), TransferFailure::kTls);

  TransferSettings settings;
  settings.caFile = certificate_.certificate.string();
  auto trusting = MakeCurlTransfer(settings);
  // Twice, each on its own connection: the second handshake sees the
  // certificate already added to the store.
  for (int i = 0; i < 2; ++i) {
    const Response response = trusting->Perform(Get("localhost"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "secure");
  }
}

TEST_F(CurlTransferTls, CaFileOfTheConfigurationIsTrusted) {
  // The way the plug-in makes its transfers: from the configuration it reads
  // at load, here with QUILLBOX_CA_FILE in the environment.
  std::ostringstream reports;
  const test::ScopedEnv caFile("QUILLBOX_CA_FILE", certificate_.certificate.string());
  const platform::Config config = platform::LoadConfig(platform::ProcessConfigSources(), reports);
  EXPECT_EQ(reports.str(), "");
  auto transfer = MakeCurlTransfer(TransferSettingsFor(config));
  EXPECT_EQ(transfer->Perform(Get("localhost")).status, 200);

  const test::ScopedEnv noCaFile("QUILLBOX_CA_FILE", std::nullopt);
  auto untrusting = MakeCurlTransfer(
      TransferSettingsFor(platform::LoadConfig(platform::ProcessConfigSources(), reports)));
  EXPECT_EQ(FailureOf(*untrusting, Get("localhost")).Failure(), TransferFailure::kTls);
}

TEST_F(CurlTransferTls, HostNameMustMatchTheCertificate) {
  // The certificate names only "localhost"; 127.0.0.1 is the same server
  // under a name the certificate does not carry.
  TransferSettings settings;
  settings.caFile = certificate_.certificate.string();
  auto transfer = MakeCurlTransfer(settings);
  EXPECT_EQ(FailureOf(*transfer, Get("127.0.0.1")).Failure(), TransferFailure::kTls);
}

TEST_F(CurlTransferTls, SchemeAloneDecidesTls) {
  HttpServer plain;
  plain.Server().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("plain", "text/plain");
  });
  plain.Start();
  TransferSettings settings;
  settings.caFile = certificate_.certificate.string();
  auto transfer = MakeCurlTransfer(settings);

  // http to the TLS server on its port speaks plain HTTP, which fails...
  EXPECT_THROW(transfer->Perform(Get("localhost", "http")), TransferError);
  // ...and https to a plain server on a port other than 443 tries TLS.
  Request request;
  request.url = "https://localhost:" + std::to_string(plain.Port()) + "/";
  EXPECT_EQ(FailureOf(*transfer, request).Failure(), TransferFailure::kTls);
  request.url = plain.Url("localhost") + "/";
  EXPECT_EQ(transfer->Perform(request).body, "plain");
}

TEST_F(CurlTransferTls, UnusableCaFileFailsTlsAndSaysWhy) {
  const std::string missing = (temp_.Path() / "missing.pem").string();
  const std::string garbage = temp_.WriteFile("garbage.pem", "not a certificate\n").string();
  std::string broken;
  {
    std::string pem(std::filesystem::file_size(certificate_.certificate), '\0');
    std::ifstream(certificate_.certificate)
        .read(pem.data(), static_cast<std::streamsize>(pem.size()));
    pem[pem.size() / 2] = pem[pem.size() / 2] == 'A' ? 'B' : 'A';
    pem.insert(pem.find('\n') + 1, "!!!!\n");
    broken = temp_.WriteFile("broken.pem", pem).string();
  }
  for (const std::string& file : {missing, garbage, broken}) {
    SCOPED_TRACE(file);
    TransferSettings settings;
    settings.caFile = file;
    auto transfer = MakeCurlTransfer(settings);
    const TransferError error = FailureOf(*transfer, Get("localhost"));
    EXPECT_EQ(error.Failure(), TransferFailure::kTls);
    EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
  }
}

// The proxy settings come from the environment of the process; each case
// sets them before the transfer exists and puts them back after.
class CurlTransferProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    EchoEverything(target_.Server(), targetSeen_);
    target_.Start();
    const auto viaProxy = [this](const httplib::Request& request, httplib::Response& response) {
      proxySeen_.Record(request);
      response.set_content("via proxy", "text/plain");
    };
    proxy_.Server().Get(".*", viaProxy);
    proxy_.Start();
  }

  Response Fetch() {
    auto transfer = MakeCurlTransfer({});
    Request request;
    request.url = target_.Url() + "/note?x=1";
    return transfer->Perform(request);
  }

  HttpServer target_;
  HttpServer proxy_;
  Seen targetSeen_;
  Seen proxySeen_;
};

TEST_F(CurlTransferProxy, RequestGoesThroughTheConfiguredProxy) {
  ScopedEnv noProxy("no_proxy", std::nullopt);
  ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
  // Either spelling counts; curl by itself would ignore the upper-case one,
  // so that case shows the discovered proxy is the one used.
  for (const auto& [set, unset] :
       {std::pair{"http_proxy", "HTTP_PROXY"}, std::pair{"HTTP_PROXY", "http_proxy"}}) {
    SCOPED_TRACE(set);
    ScopedEnv proxyVariable(set, proxy_.Url());
    ScopedEnv otherVariable(unset, std::nullopt);
    const Response response = Fetch();
    EXPECT_EQ(response.body, "via proxy");
    EXPECT_EQ(proxySeen_.target, target_.Url() + "/note?x=1");
  }
  EXPECT_EQ(proxySeen_.Requests(), 2);
  EXPECT_EQ(targetSeen_.Requests(), 0);
}

TEST_F(CurlTransferProxy, NoProxyListIsHonoured) {
  ScopedEnv proxyVariable("http_proxy", proxy_.Url());
  ScopedEnv noProxy("no_proxy", "127.0.0.1");
  const Response response = Fetch();
  EXPECT_EQ(response.body, "echo");
  EXPECT_EQ(targetSeen_.target, "/note?x=1");
  EXPECT_EQ(proxySeen_.Requests(), 0);
}

TEST_F(CurlTransferProxy, NoProxySettingGoesDirect) {
  ScopedEnv proxyVariable("http_proxy", std::nullopt);
  ScopedEnv proxyUpper("HTTP_PROXY", std::nullopt);
  ScopedEnv allProxy("all_proxy", std::nullopt);
  ScopedEnv allProxyUpper("ALL_PROXY", std::nullopt);
  EXPECT_EQ(Fetch().body, "echo");
  EXPECT_EQ(proxySeen_.Requests(), 0);
}

}  // namespace
}  // namespace quillbox::http
