#include "standin/service.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "standin/crypto.h"
#include "standin/html.h"
#include "standin/log.h"
#include "standin/notes_page.h"
#include "standin/spooled_body.h"
#include "standin/thrift_wire.h"
#include "util/ascii.h"

namespace quillbox::standin {

namespace {

// CreateNote files a note here when it names no notebook, so this guid has to stay in the list
// that Notebooks gives.
constexpr std::string_view kDefaultNotebookGuid = "6f1c2a4e-3b5d-4c7e-9a10-2b3c4d5e6f70";

// One fixed list serves listNotebooks, the guid check in CreateNote and the names on the notes
// page, so the three cannot disagree. It is built on the first call and only read afterwards,
// which lets several request threads share the reference.
const std::array<NotebookOut, 2>& Notebooks() {
  static const std::array<NotebookOut, 2> notebooks = {
      NotebookOut{std::string(kDefaultNotebookGuid), "Scans", 1, true, 1700000000000,
                  1700000000000},
      NotebookOut{"0a9b8c7d-6e5f-4a3b-8c2d-1e0f9a8b7c6d", "Archive", 2, false, 1700000001000,
                  1700000001000},
  };
  return notebooks;
}

// Wall-clock time since the Unix epoch, in the same unit as the fixed notebook times above. A
// steady clock would not do, as its zero point has no calendar meaning.
std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Both arguments go into the markup as they are, so a caller must escape whatever comes from a
// request first, as HandleAuthorize does with the token.
std::string Page(std::string_view title, std::string_view bodyHtml) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title></head>\n<body>" + std::string(bodyHtml) + "</body></html>\n";
}

// The base URLs a client may have signed under: the authority its Host
// header names (as sent, and without a default port), or the listening
// address when it sent none.
std::vector<std::string> SignatureBaseUrls(const ServiceOptions& options,
                                           const httplib::Request& req) {
  std::vector<std::string> urls;
  // Host names are case-insensitive and OAuth signs them in lower case, so a header of
  // "LocalHost:8080" has to be lowered before it can match the client's signature.
  const std::string host = util::AsciiLowered(req.get_header_value("Host"));
  if (host.empty()) {
    urls.push_back(options.baseUrl + req.path);
    return urls;
  }
  urls.push_back(options.scheme + "://" + host + req.path);
  const std::string defaultPort = options.scheme == "https" ? ":443" : ":80";
  if (host.ends_with(defaultPort)) {
    urls.push_back(options.scheme + "://" + host.substr(0, host.size() - defaultPort.size()) +
                   req.path);
  }
  return urls;
}

// Shuts down the socket this request arrived on, found by its two port
// numbers, so the server sends nothing more on it. The HTTP library keeps
// the socket to itself; this is the one way to end a connection without a
// reply.
bool ShutDownConnection(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    // The entries "." and ".." are not numbers, so atoi gives 0 and the test below skips them
    // together with the three standard streams.
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2) {
      continue;
    }
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    // Most descriptors are not connected sockets: for files and the directory itself getsockname
    // fails, and for a listening socket getpeername does. Those are passed over, not treated as
    // errors.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        local.sin_family != AF_INET || peer.sin_family != AF_INET) {
      continue;
    }
    // The socket addresses hold ports in network byte order, the request in host order, hence
    // ntohs.
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      // Shut down but not closed: the HTTP library still owns the descriptor and closes it later.
      // Closing it here would free the number for another thread's socket, which the library would
      // then close by mistake.
      shutdown(fd, SHUT_RDWR);
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The parameter that a "reject" knob blames in its user exception: for createNote the note's
// content, for the other calls the token.
std::string_view RejectedParameter(const std::string& method) {
  return method == "createNote" ? "Note.content" : "authenticationToken";
}

}  // namespace

// Turns a knob's value into a behaviour. The match is exact and case-sensitive, so "OK" or an
// empty value gives nothing, which HandleKnob answers with status 400.
std::optional<Behaviour> ParseBehaviour(std::string_view value) {
  static const std::map<std::string_view, Behaviour> kValues = {
      {"ok", Behaviour::kOk},
      {"auth-expired", Behaviour::kAuthExpired},
      {"reject", Behaviour::kReject},
      {"system-error", Behaviour::kSystemError},
      {"http-500", Behaviour::kHttp500},
      {"hang", Behaviour::kHang},
      {"close", Behaviour::kClose},
  };
  const auto it = kValues.find(value);
  return it == kValues.end() ? std::nullopt : std::optional(it->second);
}

// The names HandleKnob accepts: the three Thrift methods as they appear in a call header, and the
// two names HandleTokenRequest picks between. A new knob has to be added here too, or the knob
// route refuses it.
bool IsKnobName(std::string_view name) {
  return name == "getNoteStoreUrl" || name == "listNotebooks" || name == "createNote" ||
         name == "temporaryCredentials" || name == "tokenCredentials";
}

// The later initialisers read options_, not the parameter, which has been moved from by then.
// Members are initialised in the order the class declares them, so options_ must stay declared
// before oauth_, storage_ and knobs_.
Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      oauth_(OAuthProvider::Settings{options_.consumerKey, options_.consumerSecret,
                                     options_.noteStoreUrl, options_.baseUrl + "/shard/s1/"}),
      storage_(options_.dataDir),
      knobs_(options_.knobs) {
  for (const auto& token : options_.tokens) {
    oauth_.AcceptToken(token);
  }
}

// Wakes every call held in Hang, and makes later ones return at once, since the flag stays set.
// The flag changes under the mutex so that a call which has just tested it and is about to sleep
// cannot miss the notification.
void Service::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
}

// Returns a copy, so the lock is gone before the caller acts on it; Hang takes the same mutex
// later in the request. A method that no knob names behaves normally.
Behaviour Service::KnobFor(const std::string& method) {
  std::lock_guard lock(mutex_);
  const auto it = knobs_.find(method);
  return it == knobs_.end() ? Behaviour::kOk : it->second;
}

// The handlers keep a pointer to this Service and run on the server's threads, so the Service must
// outlive the server's last request.
void Service::Install(httplib::Server& server) {
  server.Get("/oauth", [this](const httplib::Request& req, httplib::Response& res) {
    HandleTokenRequest(req, res);
  });
  server.Get("/OAuth.action", [this](const httplib::Request& req, httplib::Response& res) {
    HandleAuthorize(req, res);
  });
  server.Get("/Home.action", [](const httplib::Request& req, httplib::Response& res) {
    // The parameter is only compared, never written into the page, so nothing needs escaping here.
    const bool callback = req.get_param_value("action") == "oauthCallback";
    res.set_content(
        Page("Evernote stand-in", callback ? "<h1>Signed in</h1><p>You can close this window.</p>"
                                           : "<h1>Signed in</h1>"),
        "text/html; charset=utf-8");
  });
  // Taking a content reader keeps the library from collecting the body in memory first;
  // HandleThrift pulls it in pieces. The note store route below does the same.
  server.Post("/edam/user", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
    HandleThrift(Endpoint::kUserStore, req, res, reader);
  });
  server.Post("/shard/s1/notestore", [this](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) {
    HandleThrift(Endpoint::kNoteStore, req, res, reader);
  });
  // With a content reader that is never called, a bare POST without a
  // Content-Length (curl -X POST) is taken too; the knobs are in the query.
  server.Post("/_standin/knob", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader&) { HandleKnob(req, res); });
  // Every secret issued so far, one per line, for tests that check that
  // none of them leaked; only when started with --list-secrets.
  if (options_.listSecrets) {
    server.Get("/_standin/secrets", [this](const httplib::Request&, httplib::Response& res) {
      std::string text;
      for (const auto& secret : oauth_.IssuedSecrets()) {
        text += secret + "\n";
      }
      res.set_content(text, "text/plain; charset=utf-8");
    });
  }
  server.Get("/_standin/notes", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(storage_.Listing(), "text/plain; charset=utf-8");
  });
  // The page of received notes, for a person with a browser.
  server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::map<std::string, std::string> notebookNames;
    for (const auto& notebook : Notebooks()) {
      notebookNames[notebook.guid] = notebook.name;
    }
    res.set_header("Content-Security-Policy", kNotesPagePolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_content(NotesPage(storage_, notebookNames), "text/html; charset=utf-8");
  });
  server.Get("/_standin/notes.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(kNotesScript, "text/javascript; charset=utf-8");
  });
  // At most nine digits per number: the largest, 999999999, fits an unsigned long of 32 bits, so
  // std::stoul in ServeResource cannot overflow and throw.
  server.Get(
      R"(/_standin/notes/(\d{1,9})/resources/(\d{1,9}))",
      [this](const httplib::Request& req, httplib::Response& res) { ServeResource(req, res); });
  // How many calls are hanging now, so a test can wait until its request
  // is held instead of guessing.
  server.Get("/_standin/hanging", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    res.set_content(std::to_string(hanging_) + "\n", "text/plain");
  });

  // The path only: queries carry tokens and verifiers.
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    Log(req.method + " " + LogSafe(req.path) + " -> " + std::to_string(res.status));
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        std::string what = "unknown error";
        // An exception_ptr can only be looked into by rethrowing it. The message goes to the log
        // alone; the client gets a fixed text.
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        Log("request failed: " + LogSafe(what));
        res.status = 500;
        res.set_content("internal error\n", "text/plain");
      });
}

// Serves both token requests. A knob other than "ok" answers before the provider sees the request,
// so no signature is checked, no nonce is used up and no token is issued.
void Service::HandleTokenRequest(const httplib::Request& req, httplib::Response& res) {
  // Only the second request, which trades temporary credentials for a token, carries an
  // oauth_token; its presence selects the knob.
  const std::string knob =
      req.has_param("oauth_token") ? "tokenCredentials" : "temporaryCredentials";
  switch (KnobFor(knob)) {
    case Behaviour::kOk:
      break;
    case Behaviour::kHttp500:
      Log("oauth: " + knob + " answered with HTTP 500 as told");
      res.status = 500;
      res.set_content("Internal Server Error\n", "text/plain");
      return;
    case Behaviour::kHang:
      Log("oauth: " + knob + " hangs as told");
      Hang(req, res);
      return;
    // A success status whose body has no oauth_token, to test that a client reads the body and
    // does not rely on the status alone.
    case Behaviour::kReject:
      Log("oauth: " + knob + " answered without a token as told");
      res.status = 200;
      res.set_content("oauth_problem=permission_denied&edam_userId=1",
                      "application/x-www-form-urlencoded");
      return;
    case Behaviour::kClose:
      Log("oauth: " + knob + " sends half an answer as told");
      // Announces 64 bytes, sends the 12 of "oauth_token=", then returns false, which makes the
      // library give up on the response. The client sees a body that ends too early.
      res.set_content_provider(64, "application/x-www-form-urlencoded",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   sink.write("oauth_token=", 12);
                                 }
                                 return false;
                               });
      return;
    case Behaviour::kAuthExpired:
    case Behaviour::kSystemError:
      Log("oauth: " + knob + " refused as told");
      res.status = 401;
      res.set_content("oauth_problem=token_rejected", "text/plain");
      return;
  }
  // The provider does its own decoding, so it gets the query from the raw target and not the
  // library's decoded parameters. Without a '?' the query is empty. The view points into
  // req.target, which lives as long as the request.
  const std::size_t question = req.target.find('?');
  const std::string_view query = question == std::string::npos
                                     ? std::string_view()
                                     : std::string_view(req.target).substr(question + 1);
  const OAuthProvider::Reply reply =
      oauth_.HandleTokenRequest(query, SignatureBaseUrls(options_, req));
  Log("oauth: " + LogSafe(reply.logNote));
  res.status = reply.status;
  res.set_content(reply.body,
                  reply.status == 200 ? "application/x-www-form-urlencoded" : "text/plain");
}

// Shows the approval step, then redirects the browser to the client's callback with the token and
// verifier. In interactive mode it runs twice: first it sends the form, then the form comes back
// to the same path with authorize=1.
void Service::HandleAuthorize(const httplib::Request& req, httplib::Response& res) {
  const std::string token = req.get_param_value("oauth_token");
  if (!oauth_.IsPending(token)) {
    Log("authorisation page: unknown or expired temporary token");
    res.status = 400;
    res.set_content(Page("Evernote stand-in", "<h1>Unknown or expired request</h1>"),
                    "text/html; charset=utf-8");
    return;
  }
  if (options_.interactive && req.get_param_value("authorize") != "1") {
    res.set_content(
        Page("Authorize access",
             "<h1>Authorize access</h1>\n<p>An application asks for access to your notes.</p>\n"
             "<form method=\"get\" action=\"/OAuth.action\">"
             "<input type=\"hidden\" name=\"oauth_token\" value=\"" +
                 HtmlEscape(token) +
                 "\"><input type=\"hidden\" name=\"authorize\" value=\"1\">"
                 "<button type=\"submit\" id=\"authorize\">Authorize</button></form>\n"),
        "text/html; charset=utf-8");
    return;
  }
  // Checked again although IsPending passed: the provider's lock is not held between the two
  // calls, so the credentials can expire in the meantime.
  const auto approval = oauth_.Approve(token);
  if (!approval) {
    res.status = 400;
    res.set_content(Page("Evernote stand-in", "<h1>Unknown or expired request</h1>"),
                    "text/html; charset=utf-8");
    return;
  }
  // "oob" registers no address of the client's: the browser goes to the
  // service's own callback page.
  const std::string callback = approval->callback == "oob"
                                   ? options_.baseUrl + "/Home.action?action=oauthCallback"
                                   : approval->callback;
  // To the callback the temporary-credentials request registered, as the
  // service does, so a client that registered a wrong one ends up there.
  const std::string location = callback + (callback.find('?') == std::string::npos ? "?" : "&") +
                               "oauth_token=" + PercentEncode(token) +
                               "&oauth_verifier=" + PercentEncode(approval->verifier);
  Log("authorisation page: approved");
  res.status = 302;
  res.set_header("Location", location);
  res.set_content(Page("Evernote stand-in", "<p>Signed in.</p>"), "text/html; charset=utf-8");
}

// Takes a call through the stages: body to disk, header, endpoint check, knob, Dispatch. Failures
// before the header is read are plain HTTP errors; after that, Thrift exceptions travel as
// ordinary replies with status 200, except where a knob asks for a broken transport.
void Service::HandleThrift(Endpoint endpoint, const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
  // The body goes to disk as it arrives, so parallel large notes do not
  // hold the stand-in's memory; the checks and the copy to the note's
  // folder read it back from there.
  SpooledBody spool(options_.dataDir / "spool");
  // The reader's callback can only say stop, not why, so these two flags keep the reason for the
  // choice between 413 and 507.
  bool tooLong = false;
  bool diskRefused = false;
  reader([&](const char* data, std::size_t length) {
    // Tested before the piece is written, so the spool never grows past kMaxBody; a body of
    // exactly that size is still taken.
    if (spool.Size() + length > kMaxBody) {
      tooLong = true;
      return false;
    }
    diskRefused = !spool.Append(data, length);
    return !diskRefused;
  });
  if (tooLong) {
    res.status = 413;
    return;
  }
  if (diskRefused) {
    Log("thrift: the request body could not be kept on disk");
    res.status = 507;
    return;
  }
  // A view of the spooled data, so spool has to stay alive until the reply has been encoded.
  const std::string_view body = spool.Map();

  CallHeader header;
  // Without a readable header there is no method name or sequence number to put into a Thrift
  // reply, so the answer is a plain 400.
  try {
    header = ReadCallHeader(body);
  } catch (const WireError& e) {
    Log(std::string("thrift: ") + e.what());
    res.status = 400;
    res.set_content(std::string(e.what()) + "\n", "text/plain");
    return;
  }
  // Each endpoint serves its own methods only: createNote sent to /edam/user is an unknown method,
  // even though the other endpoint has it. This also means that Dispatch sees just these three
  // names.
  const bool served = endpoint == Endpoint::kUserStore
                          ? header.name == "getNoteStoreUrl"
                          : header.name == "listNotebooks" || header.name == "createNote";
  std::string reply;
  if (!served) {
    Log("thrift: unknown method " + LogSafe(header.name));
    reply = EncodeApplicationException(header.name, header.seqid, wire::kUnknownMethod,
                                       "Invalid method name: '" + header.name + "'");
  } else {
    // Any behaviour but kOk skips Dispatch, so the token and arguments are not checked and no note
    // is stored.
    switch (KnobFor(header.name)) {
      case Behaviour::kOk:
        reply = Dispatch(header.name, header.seqid, header.arguments);
        break;
      case Behaviour::kAuthExpired:
        reply = EncodeUserException(header.name, header.seqid, edam::kAuthExpired,
                                    "authenticationToken");
        break;
      case Behaviour::kReject:
        reply = EncodeUserException(header.name, header.seqid, edam::kBadDataFormat,
                                    RejectedParameter(header.name));
        break;
      case Behaviour::kSystemError:
        reply = EncodeSystemException(header.name, header.seqid, edam::kInternalError,
                                      "the stand-in was told to fail this call");
        break;
      case Behaviour::kHttp500:
        Log("thrift: " + header.name + " answered with HTTP 500 as told");
        res.status = 500;
        res.set_content("Internal Server Error\n", "text/plain");
        return;
      case Behaviour::kHang:
        Log("thrift: " + header.name + " hangs as told");
        Hang(req, res);
        return;
      case Behaviour::kClose: {
        Log("thrift: " + header.name + " sends half a reply as told");
        // A well-formed start of a reply, cut short: the announced length
        // is the whole message, half of it is sent.
        const std::string whole =
            EncodeSystemException(header.name, header.seqid, edam::kInternalError,
                                  "the stand-in was told to close the connection");
        const std::string part = whole.substr(0, whole.size() / 2);
        // The library calls the provider after this handler has returned, so the lambda holds its
        // own copy of part. For a message of 101 bytes the length says 101 and 50 are sent.
        res.set_content_provider(whole.size(), "application/x-thrift",
                                 [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0) {
                                     sink.write(part.data(), part.size());
                                   }
                                   return false;
                                 });
        return;
      }
    }
  }
  res.status = 200;
  res.set_content(reply, "application/x-thrift");
}

// Holds the request until options_.hang has passed or Stop is called, then ends the connection
// without a reply. The request's thread is blocked all that time.
void Service::Hang(const httplib::Request& req, httplib::Response& res) {
  {
    std::unique_lock lock(mutex_);
    ++hanging_;
    // Waiting releases the mutex, so other requests can still read knobs and the hanging count.
    // The predicate keeps a spurious wake-up from ending the hang early, and returns at once if
    // Stop came first.
    stopped_.wait_for(lock, options_.hang, [this] { return stopping_; });
    --hanging_;
  }
  // After a shutdown the library's own attempt to send a response reaches nobody. In the fallback
  // one byte is announced and none is sent, so the client still gets no complete answer.
  if (!ShutDownConnection(req)) {
    // Could not find the socket: end with headers and no body instead.
    res.set_content_provider(1, "application/x-thrift",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  }
}

// Runs a call that no knob has diverted and returns the encoded reply. Malformed arguments,
// including those CreateNote reads, surface as WireError and become a protocol error that carries
// the call's sequence number.
std::string Service::Dispatch(const std::string& method, std::int32_t seqid,
                              std::string_view arguments) {
  try {
    // Comes first because its arguments hold a note besides the token; CreateNote reads them and
    // checks the token itself. The other two methods take just a token and share the check below.
    if (method == "createNote") {
      return CreateNote(method, seqid, arguments);
    }
    const auto token = ReadTokenArguments(arguments);
    if (!token || !oauth_.AcceptsToken(*token)) {
      Log("thrift: " + method + " with a token that is not accepted");
      return EncodeUserException(method, seqid, edam::kInvalidAuth, "authenticationToken");
    }
    if (method == "getNoteStoreUrl") {
      return EncodeStringResult(method, seqid, options_.noteStoreUrl);
    }
    // Only listNotebooks is left here, as HandleThrift lets no other name through. A method added
    // there needs its own branch above, or it would get the notebook list.
    return EncodeNotebookList(method, seqid, Notebooks());
  } catch (const WireError& e) {
    Log("thrift: " + method + " arguments malformed: " + e.what());
    return EncodeApplicationException(method, seqid, wire::kProtocolError, e.what());
  }
}

// Checks in a fixed order: token, presence of the note, its content, its notebook. Storage is
// touched only when all have passed, so a refused call leaves no note behind.
std::string Service::CreateNote(const std::string& method, std::int32_t seqid,
                                std::string_view arguments) {
  const CreateNoteArguments args = ReadCreateNoteArguments(arguments);
  if (!args.token || !oauth_.AcceptsToken(*args.token)) {
    Log("thrift: createNote with a token that is not accepted");
    return EncodeUserException(method, seqid, edam::kInvalidAuth, "authenticationToken");
  }
  if (!args.note) {
    Log("thrift: createNote without a note");
    return EncodeUserException(method, seqid, edam::kBadDataFormat, "Note");
  }
  const NoteIn& note = *args.note;
  // The code below dereferences the title, the content and each resource's hash, size and type
  // without testing them, so it depends on CheckNote to refuse a note that lacks one.
  if (const auto problem = CheckNote(note)) {
    Log("thrift: createNote refused, " + problem->parameter + ": " + LogSafe(problem->detail));
    return EncodeUserException(method, seqid, problem->errorCode, problem->parameter);
  }
  std::string notebookGuid(kDefaultNotebookGuid);
  if (note.notebookGuid) {
    bool known = false;
    for (const auto& notebook : Notebooks()) {
      known = known || notebook.guid == *note.notebookGuid;
    }
    if (!known) {
      Log("thrift: createNote for an unknown notebook");
      return EncodeNotFoundException(method, seqid, "Note.notebookGuid", *note.notebookGuid);
    }
    notebookGuid = std::string(*note.notebookGuid);
  }

  std::string folder;
  // Caught here so that a storage failure reaches the client as a Thrift system exception. Let
  // through, it would end in the server's exception handler as a bare HTTP 500. The cause is only
  // logged.
  try {
    folder = storage_.Store(note, notebookGuid);
  } catch (const std::exception& e) {
    Log(std::string("storing a note failed: ") + LogSafe(e.what()));
    return EncodeSystemException(method, seqid, edam::kInternalError, "could not store the note");
  }
  Log("thrift: createNote stored note " + folder + " with " +
      std::to_string(note.resources.size()) + " resources");

  // Shared by all calls and atomic, because notes can arrive in parallel. Each resource takes a
  // number and the note takes the last: a first note with two resources gives them 101 and 102 and
  // gets 103 itself. Counting starts again with the process.
  static std::atomic<std::int32_t> updateCount{100};
  // The guids, times and sequence numbers made from here on go only into the reply; storage has
  // already finished and is not given them.
  NoteOut out;
  out.guid = NewGuid();
  out.title = std::string(*note.title);
  out.contentHash = Md5(*note.content);
  out.contentLength = static_cast<std::int32_t>(note.content->size());
  out.created = out.updated = NowMilliseconds();
  out.notebookGuid = notebookGuid;
  for (const ResourceIn& resource : note.resources) {
    ResourceOut r;
    r.guid = NewGuid();
    r.noteGuid = out.guid;
    // The hash and size are repeated from the request, while the note's own hash and length above
    // are computed from its content.
    r.bodyHash = std::string(*resource.data->bodyHash);
    r.size = *resource.data->size;
    r.mime = std::string(*resource.mime);
    if (resource.fileName) {
      r.fileName = std::string(*resource.fileName);
    }
    r.updateSequenceNum = ++updateCount;
    out.resources.push_back(std::move(r));
  }
  out.updateSequenceNum = ++updateCount;
  return EncodeCreatedNote(method, seqid, out);
}

void Service::ServeResource(const httplib::Request& req, httplib::Response& res) {
  // The note and the resource are looked up by folder and number among the
  // notes stored since the start; nothing of the request becomes a path.
  const auto note = storage_.Find(req.matches[1].str());
  // Resource numbers in the URL start at 1, so number 1 is resources[0]; 0 is refused along with
  // numbers past the end.
  const std::size_t index = std::stoul(req.matches[2].str());
  if (!note || index == 0 || index > note->resources.size()) {
    res.status = 404;
    res.set_content("no such resource\n", "text/plain");
    return;
  }
  const StoredResource& resource = note->resources[index - 1];
  std::ifstream in(storage_.ResourceFile(*note, resource), std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  // Tests the file stream, not body: a file that cannot be opened fails here, while an empty one
  // sets the failure flag on body only and is served as an empty resource.
  if (!in) {
    res.status = 404;
    res.set_content("the stored file is missing\n", "text/plain");
    return;
  }
  // A picture or a PDF is shown as what it is; anything else (HTML, SVG,
  // scripts, unknown types) only ever as a download, so a note's content
  // never runs in the stand-in's pages.
  const bool inlineType = ShownInline(resource.mime);
  res.set_header("X-Content-Type-Options", "nosniff");
  // The filename* form takes percent-encoded UTF-8, so quotes, spaces and line breaks in a name
  // cannot break the header: "my scan.pdf" becomes my%20scan.pdf.
  res.set_header("Content-Disposition", std::string(inlineType ? "inline" : "attachment") +
                                            "; filename*=UTF-8''" +
                                            PercentEncode(resource.storedName));
  if (!inlineType) {
    res.set_header("Content-Security-Policy", "sandbox; default-src 'none'");
  }
  // A download gets a neutral type whatever the note claimed, and with nosniff the browser does
  // not guess another from the bytes.
  res.set_content(body.str(),
                  inlineType ? util::AsciiLowered(resource.mime) : "application/octet-stream");
}

// Sets knobs from NAME=VALUE parameters. All are checked before the first is applied, so one bad
// pair gives a 400 and leaves every knob as it was. "ok" puts a knob back to normal.
void Service::HandleKnob(const httplib::Request& req, httplib::Response& res) {
  std::vector<std::pair<std::string, Behaviour>> changes;
  for (const auto& [name, value] : req.params) {
    const auto behaviour = ParseBehaviour(value);
    if (!IsKnobName(name) || !behaviour) {
      res.status = 400;
      res.set_content("unknown knob or value: " + name + "=" + value + "\n", "text/plain");
      return;
    }
    changes.emplace_back(name, *behaviour);
  }
  if (changes.empty()) {
    res.status = 400;
    res.set_content("no knob given (NAME=VALUE)\n", "text/plain");
    return;
  }
  {
    // The whole set is applied under one lock, so no lookup falls between two of its changes. If a
    // name is repeated, the pair that comes last wins.
    std::lock_guard lock(mutex_);
    for (const auto& [name, behaviour] : changes) {
      knobs_[name] = behaviour;
    }
  }
  // Every pair has passed the checks by now, so names and values are words from the fixed lists
  // and go to the log without LogSafe.
  for (const auto& [name, value] : req.params) {
    Log("knob " + name + "=" + value);
  }
  res.set_content("ok\n", "text/plain");
}

}  // namespace quillbox::standin
