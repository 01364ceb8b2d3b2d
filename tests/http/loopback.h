// Peers on 127.0.0.1 for the HTTP tests, each on a port the system picks
// and stopped when the object goes away: an httplib server (plain or TLS),
// a listener that never answers, a peer that plays a fixed reply slowly,
// a self-signed certificate, and an environment variable set for a scope.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillbox::test {

// Runs an httplib server on its own thread. Routes are set on Server()
// before Start().
class HttpServer {
 public:
  HttpServer();  // plain HTTP
  HttpServer(const std::filesystem::path& certificate, const std::filesystem::path& key);  // TLS
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  httplib::Server& Server() { return *server_; }
  // Binds to 127.0.0.1 and serves; fails the test when it cannot.
  void Start();
  int Port() const { return port_; }
  std::string Url(const std::string& host = "127.0.0.1") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
};

// A socket that listens and never accepts: the system completes the
// connection and buffers what is sent, and no answer ever comes.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int Port() const { return port_; }
  // Takes every connection that has arrived so far and gives their number.
  int TakeConnections();

 private:
  int fd_ = -1;
  int port_ = -1;
  std::vector<int> taken_;
};

// Accepts one connection, reads the request head, writes the pieces with a
// gap before each but the first, then holds the connection open, silent,
// until destroyed.
class ScriptedPeer {
 public:
  ScriptedPeer(std::vector<std::string> pieces, std::chrono::milliseconds gap);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return port_; }

 private:
  void Run(std::vector<std::string> pieces, std::chrono::milliseconds gap);

  int fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int UnusedPort();

// A self-signed certificate for `dnsName` (as common name and as its only
// subject alternative name) with its private key, written as PEM files;
// valid from an hour ago for a day, or, `expired`, from two days ago until
// an hour ago.
struct CertificateFiles {
  std::filesystem::path certificate;
  std::filesystem::path key;
};
CertificateFiles MakeSelfSignedCertificate(const std::filesystem::path& folder,
                                           const std::string& dnsName, bool expired = false);

// Sets (or, with nothing, unsets) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quillbox::test
