// The stand-in's HTTP face: the OAuth endpoints, the authorisation and
// callback pages, the Thrift UserStore and NoteStore, and the test
// controls under /_standin/ (knobs that make a call fail in a chosen way,
// and the list of stored notes), and at the root the page of received notes
// with their resources.
//
// Thread rules: handlers run on the HTTP server's worker threads at the
// same time; the knobs are guarded by a mutex, OAuth state and storage
// guard themselves. Stop() may be called from any thread and ends every
// hanging request at once.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/note_store.h"
#include "standin/oauth.h"

namespace quillbox::standin {

// How a Thrift call answers, set per method name.
enum class Behaviour { kOk, kAuthExpired, kReject, kSystemError, kHttp500, kHang, kClose };

std::optional<Behaviour> ParseBehaviour(std::string_view value);
// getNoteStoreUrl, listNotebooks or createNote.
bool IsKnobName(std::string_view name);

struct ServiceOptions {
  std::string scheme;   // "http" or "https"
  std::string baseUrl;  // scheme://127.0.0.1:PORT
  std::string noteStoreUrl;
  std::filesystem::path dataDir;
  bool interactive = false;
  bool listSecrets = false;  // serve GET /_standin/secrets (leak checks in tests)
  std::chrono::seconds hang{30};
  std::vector<std::string> tokens;
  std::map<std::string, Behaviour> knobs;
  std::string consumerKey;
  std::string consumerSecret;
};

class Service {
 public:
  explicit Service(ServiceOptions options);

  // Registers every route, the request log and the error handlers.
  void Install(httplib::Server& server);

  void Stop();

  // Largest request body taken, so a runaway client cannot fill memory.
  static constexpr std::size_t kMaxBody = std::size_t{600} * 1024 * 1024;

 private:
  enum class Endpoint { kUserStore, kNoteStore };

  void HandleTokenRequest(const httplib::Request& req, httplib::Response& res);
  void HandleAuthorize(const httplib::Request& req, httplib::Response& res);
  void HandleThrift(Endpoint endpoint, const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);
  std::string Dispatch(const std::string& method, std::int32_t seqid, std::string_view arguments);
  std::string CreateNote(const std::string& method, std::int32_t seqid, std::string_view arguments);
  void HandleKnob(const httplib::Request& req, httplib::Response& res);
  void ServeResource(const httplib::Request& req, httplib::Response& res);
  void Hang(const httplib::Request& req, httplib::Response& res);
  Behaviour KnobFor(const std::string& method);

  const ServiceOptions options_;
  OAuthProvider oauth_;
  NoteStorage storage_;
  std::mutex mutex_;
  std::map<std::string, Behaviour> knobs_;
  bool stopping_ = false;
  int hanging_ = 0;  // requests inside Hang() now
  std::condition_variable stopped_;
};

}  // namespace quillbox::standin
