// HttpClient against a loopback server: status codes, request bodies and
// reading the answer; and its contract that failures come back as 0/false.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <stdexcept>

#include "loopback.h"

namespace quillbox::http {
namespace {

using quillbox::test::HttpServer;
using quillbox::test::SilentListener;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = server_.Server();
    const auto record = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      ++requests_;
      method_ = request.method;
      body_ = request.body;
      contentLength_ = request.has_header("Content-Length")
                           ? request.get_header_value("Content-Length")
                           : "(none)";
      userAgent_ = request.get_header_value("User-Agent");
      response.set_content("oauth_token=t&oauth_token_secret=s", "text/plain");
    };
    server.Get("/echo", record);
    server.Post("/echo", record);
    server.Get("/missing",
               [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/echo");
    });
    server.Get("/bytes", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(answer_, "application/octet-stream");
    });
    server_.Start();
    transfer_ = MakeCurlTransfer({});
  }

  std::u16string Url(const std::string& path) const { return Ascii(server_.Url() + path); }

  HttpServer server_;
  std::unique_ptr<Transfer> transfer_;
  std::string answer_;
  std::mutex mutex_;
  int requests_ = 0;
  std::string method_;
  std::string body_;
  std::string contentLength_;
  std::string userAgent_;
};

TEST_F(HttpClientTest, GivesTheStatusOfTheAnswer) {
  EXPECT_EQ(HttpClient(*transfer_).SendRequest(u"GET", Url("/echo"), "", nullptr, 0), 200);
  EXPECT_EQ(userAgent_, "Marlowe");
  EXPECT_EQ(HttpClient(*transfer_).SendRequest(u"GET", Url("/missing"), "", nullptr, 0), 404);

  // A redirect is given back with its own status; its target is not asked.
  const int before = requests_;
  HttpClient client(*transfer_);
  EXPECT_EQ(client.SendRequest(u"GET", Url("/moved"), "", nullptr, 0), 302);
  EXPECT_EQ(requests_, before);
}

TEST_F(HttpClientTest, SendsBodyAndExtraDataAsOneBody) {
  struct Case {
    const char16_t* verb;
    std::string body;
    std::string extra;
    std::string expectedLength;
  };
  const Case cases[] = {
      {u"GET", "", "", "(none)"},      {u"POST", "", "", "0"},
      {u"POST", "a=1&b=2", "", "7"},   {u"POST", "", std::string("\0\x01\xff", 3), "3"},
      {u"POST", "head;", "tail", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedLength);
    HttpClient client(*transfer_);
    ASSERT_EQ(
        client.SendRequest(c.verb, Url("/echo"), c.body, c.extra.empty() ? nullptr : c.extra.data(),
                           static_cast<uint32_t>(c.extra.size())),
        200);
    EXPECT_EQ(method_, ToUtf8(c.verb));
    EXPECT_EQ(contentLength_, c.expectedLength);
    EXPECT_EQ(body_, c.body + c.extra);
  }
}

TEST_F(HttpClientTest, MalformedUrlGivesZeroWithoutConnecting) {
  SilentListener listener;
  const std::string port = std::to_string(listener.Port());
  for (const std::string& url : std::vector<std::string>{
           "ftp://127.0.0.1:" + port + "/", "http://user:pw@127.0.0.1:" + port + "/",
           "http:/127.0.0.1:" + port + "/", "http://127.0.0.1:" + port + ":0/", "not a url"}) {
    HttpClient client(*transfer_);
    EXPECT_EQ(client.SendRequest(u"GET", Ascii(url), "", nullptr, 0), 0) << url;
    WideString body = u"untouched";
    EXPECT_FALSE(client.ReadResponse(body));
    EXPECT_EQ(body, u"untouched");
  }
  EXPECT_EQ(listener.TakeConnections(), 0);
}

TEST_F(HttpClientTest, FailedExchangeGivesZeroAndNoResponse) {
  HttpClient client(*transfer_);
  const std::string url = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/";
  EXPECT_EQ(client.SendRequest(u"GET", Ascii(url), "", nullptr, 0), 0);
  WideString body = u"untouched";
  EXPECT_FALSE(client.ReadResponse(body));
  EXPECT_EQ(body, u"untouched");

  // Reading before any request gives nothing either.
  EXPECT_FALSE(HttpClient(*transfer_).ReadResponse(body));
  EXPECT_EQ(body, u"untouched");
}

TEST_F(HttpClientTest, ReadsTheWholeBodyOneUnitPerByte) {
  const std::pair<const char*, std::string> cases[] = {
      {"text", "oauth_token=abc&oauth_token_secret=def"},
      {"empty", ""},
      {"every byte value",
       [] {
         std::string all;
         for (int i = 0; i < 256; ++i) {
           all.push_back(static_cast<char>(i));
         }
         return all;
       }()},
      {"larger than any one read", std::string(3 * 1024 * 1024 + 5, 'x') + "end"},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    answer_ = answer;
    HttpClient client(*transfer_);
    ASSERT_EQ(client.SendRequest(u"GET", Url("/bytes"), "", nullptr, 0), 200);
    WideString body = u"before";
    ASSERT_TRUE(client.ReadResponse(body));
    ASSERT_EQ(body.size(), answer.size());
    for (size_t i = 0; i < answer.size(); ++i) {
      if (body[i] != static_cast<unsigned char>(answer[i])) {
        ADD_FAILURE() << "unit " << i << " is " << static_cast<int>(body[i]);
        break;
      }
    }
  }
}

// A transfer that fails the way the test says, for the client's promise
// that only an allocation failure leaves it as an exception.
class ThrowingTransfer : public Transfer {
 public:
  explicit ThrowingTransfer(int kind) : kind_(kind) {}
  Response Perform(const Request&) override {
    switch (kind_) {
      case 0:
        throw TransferError("no route", TransferFailure::kConnect);
      case 1:
        throw std::runtime_error("unexpected");
      default:
        throw std::bad_alloc();
    }
  }

 private:
  int kind_;
};

TEST(HttpClientFailures, OnlyAllocationFailurePassesThrough) {
  ThrowingTransfer transferError(0);
  EXPECT_EQ(
      HttpClient(transferError).SendRequest(u"GET", u"https://sandbox.example/", "", nullptr, 0),
      0);
  ThrowingTransfer otherError(1);
  EXPECT_EQ(HttpClient(otherError).SendRequest(u"GET", u"https://sandbox.example/", "", nullptr, 0),
            0);
  ThrowingTransfer noMemory(2);
  EXPECT_THROW(
      HttpClient(noMemory).SendRequest(u"GET", u"https://sandbox.example/", "", nullptr, 0),
      std::bad_alloc);
}

}  // namespace
}  // namespace quillbox::http
