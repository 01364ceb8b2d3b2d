#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quillbox::test {
namespace {

// A listening TCP socket on 127.0.0.1 with a system-chosen port.
int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ADD_FAILURE() << "socket failed";
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on loopback";
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {}

HttpServer::HttpServer(const std::filesystem::path& certificate, const std::filesystem::path& key)
    : server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())) {
  EXPECT_TRUE(server_->is_valid()) << "the TLS server cannot use its certificate";
}

HttpServer::~HttpServer() {
  server_->stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void HttpServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  ASSERT_GT(port_, 0) << "cannot bind the test server";
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works on a running server, so wait until it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(server_->is_running()) << "the test server did not start";
}

std::string HttpServer::Url(const std::string& host) const {
  const bool tls = dynamic_cast<const httplib::SSLServer*>(server_.get()) != nullptr;
  return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

SilentListener::SilentListener() {
  fd_ = ListenOnLoopback(port_);
}

SilentListener::~SilentListener() {
  for (const int fd : taken_) {
    ::close(fd);
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

int SilentListener::TakeConnections() {
  int count = 0;
  while (true) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) {
      return count;
    }
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      return count;
    }
    taken_.push_back(connection);
    ++count;
  }
}

ScriptedPeer::ScriptedPeer(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
  fd_ = ListenOnLoopback(port_);
  thread_ = std::thread([this, pieces = std::move(pieces), gap] { Run(pieces, gap); });
}

ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  thread_.join();
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void ScriptedPeer::Run(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
  // Every wait is short so that the destructor is never kept long.
  const auto waitReadable = [this](int fd) {
    while (!stop_) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 50) == 1) {
        return true;
      }
    }
    return false;
  };
  if (fd_ < 0 || !waitReadable(fd_)) {
    return;
  }
  const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) {
    return;
  }
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && waitReadable(connection)) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) {
      break;
    }
    head.append(buffer, static_cast<size_t>(got));
  }
  bool first = true;
  for (const auto& piece : pieces) {
    if (!first) {
      for (auto waited = std::chrono::milliseconds(0); waited < gap && !stop_;
           waited += std::chrono::milliseconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    first = false;
    if (stop_ || ::send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) {
      break;
    }
  }
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(connection);
}

int UnusedPort() {
  int port = -1;
  const int fd = ListenOnLoopback(port);
  if (fd >= 0) {
    ::close(fd);
  }
  return port;
}

CertificateFiles MakeSelfSignedCertificate(const std::filesystem::path& folder,
                                           const std::string& dnsName, bool expired) {
  CertificateFiles files{folder / "cert.pem", folder / "key.pem"};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  EXPECT_NE(key, nullptr);
  EXPECT_NE(certificate, nullptr);
  if (key == nullptr || certificate == nullptr) {
    EVP_PKEY_free(key);
    X509_free(certificate);
    return files;
  }
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 4711);
  X509_gmtime_adj(X509_getm_notBefore(certificate), expired ? -48 * 3600 : -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), expired ? -3600 : 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(dnsName.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const std::string altName = "DNS:" + dnsName;
  for (const auto& [nid, value] :
       {std::pair<int, const char*>{NID_basic_constraints, "critical,CA:TRUE"},
        {NID_subject_alt_name, altName.c_str()}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    EXPECT_NE(extension, nullptr);
    if (extension != nullptr) {
      X509_add_ext(certificate, extension, -1);
      X509_EXTENSION_free(extension);
    }
  }
  EXPECT_GT(X509_sign(certificate, key, EVP_sha256()), 0);
  if (FILE* out = std::fopen(files.certificate.c_str(), "w")) {
    PEM_write_X509(out, certificate);
    std::fclose(out);
  }
  if (FILE* out = std::fopen(files.key.c_str(), "w")) {
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
  return files;
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    old_ = old;
  }
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace quillbox::test
