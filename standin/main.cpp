// quillbox-standin: a local Evernote stand-in service on loopback, for
// tests and demos. It prints its base address as the first line on
// standard output, logs to standard error (never a secret), and serves
// until SIGTERM or SIGINT.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/log.h"
#include "standin/service.h"
#include "standin/tls.h"

namespace {

using quillbox::standin::Behaviour;
using quillbox::standin::Log;
using quillbox::standin::LogSafe;

constexpr const char* kUsage =
    "usage: quillbox-standin [--data DIR] [--tls] [--interactive] [--token TOKEN]...\n"
    "                        [--knob NAME=VALUE]... [--note-store-url URL] [--hang-seconds N]\n"
    "                        [--cert-out FILE] [--host-name NAME] [--list-secrets]\n"
    "\n"
    "A local Evernote stand-in on 127.0.0.1 (port chosen by the system). The first line\n"
    "on standard output is its base address. Consumer key and secret come from\n"
    "QUILLBOX_CONSUMER_KEY and QUILLBOX_CONSUMER_SECRET. --host-name names the host in\n"
    "its addresses (default 127.0.0.1; the certificate also holds localhost).\n"
    "Knob names: getNoteStoreUrl, listNotebooks, createNote, temporaryCredentials,\n"
    "tokenCredentials; values: ok, auth-expired, reject, system-error, http-500, hang,\n"
    "close (for the two OAuth requests, reject answers 200 without oauth_token).\n";

// What the command line asked for, with the defaults for flags that are absent. A knob given twice
// keeps its last value, while repeated --token flags add up.
struct Flags {
  std::optional<std::filesystem::path> data;
  bool tls = false;
  bool interactive = false;
  bool listSecrets = false;
  std::vector<std::string> tokens;
  std::map<std::string, Behaviour> knobs;
  std::optional<std::string> noteStoreUrl;
  std::string hostName = "127.0.0.1";
  int hangSeconds = 30;
  std::optional<std::filesystem::path> certOut;
};

[[noreturn]] void UsageError(const std::string& message) {
  std::cerr << "quillbox-standin: " << message << "\n" << kUsage;
  // Status 2 marks a bad command line; failures while starting or serving give 1.
  std::exit(2);
}

Flags ParseFlags(int argc, char** argv) {
  Flags flags;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inlineValue;
    if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
      // Splits at the first '=' only, so "--knob=createNote=hang" leaves "createNote=hang" as the
      // value for the knob branch to split again.
      inlineValue = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    // Called just by the flags that take a value, since it may step `i` past the next argument. An
    // inline value wins even when empty: "--data=" gives an empty string and leaves the next
    // argument alone.
    const auto value = [&]() -> std::string {
      if (inlineValue) {
        return *inlineValue;
      }
      if (i + 1 >= argc) {
        UsageError(arg + " needs a value");
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--data") {
      flags.data = value();
    } else if (arg == "--tls") {
      flags.tls = true;
    } else if (arg == "--interactive") {
      flags.interactive = true;
    } else if (arg == "--host-name") {
      flags.hostName = value();
    } else if (arg == "--list-secrets") {
      flags.listSecrets = true;
    } else if (arg == "--token") {
      flags.tokens.push_back(value());
    } else if (arg == "--knob") {
      const std::string knob = value();
      const std::size_t eq = knob.find('=');
      const std::string name = knob.substr(0, eq);
      // Without an '=' the whole text became the name, and the empty behaviour sends it to the
      // usage error below.
      const auto behaviour = eq == std::string::npos
                                 ? std::nullopt
                                 : quillbox::standin::ParseBehaviour(knob.substr(eq + 1));
      if (!quillbox::standin::IsKnobName(name) || !behaviour) {
        UsageError("unknown knob or value: " + knob);
      }
      flags.knobs[name] = *behaviour;
    } else if (arg == "--note-store-url") {
      flags.noteStoreUrl = value();
    } else if (arg == "--hang-seconds") {
      const std::string text = value();
      int seconds = -1;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      // from_chars stops at the first character it cannot use, so `end` must be the end of the
      // text: "30s" parses as 30 but is refused here, as are an empty text and "-1".
      if (ec != std::errc() || end != text.data() + text.size() || seconds < 0 || seconds > 3600) {
        UsageError("--hang-seconds takes a whole number from 0 to 3600");
      }
      flags.hangSeconds = seconds;
    } else if (arg == "--cert-out") {
      flags.certOut = value();
    } else {
      UsageError("unknown argument: " + arg);
    }
  }
  return flags;
}

std::filesystem::path MakeDataDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quillbox-standin-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "quillbox-standin: cannot make a data folder: " << std::strerror(errno) << "\n";
    std::exit(1);
  }
  return pattern;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as an empty string, so main treats both alike.
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  const Flags flags = ParseFlags(argc, argv);

  // Signals are taken by one thread with sigwait; every other thread,
  // including the server's workers and the log writer, has them blocked.
  signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  // New threads inherit this mask, so it has to be set before the first Log call, which starts the
  // writer thread, and before the server makes its workers. A thread started earlier could receive
  // SIGTERM and end the process without the orderly stop.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  quillbox::standin::ServiceOptions options;
  options.dataDir = flags.data ? *flags.data : MakeDataDir();
  std::error_code error;
  // A folder that already exists is no error, which covers both a reused --data folder and the one
  // mkdtemp has just made.
  std::filesystem::create_directories(options.dataDir, error);
  if (error) {
    std::cerr << "quillbox-standin: cannot make " << options.dataDir << ": " << error.message()
              << "\n";
    return 1;
  }
  Log("storing notes in " + LogSafe(options.dataDir.string()));

  options.consumerKey = Environment("QUILLBOX_CONSUMER_KEY");
  options.consumerSecret = Environment("QUILLBOX_CONSUMER_SECRET");
  if (options.consumerKey.empty() || options.consumerSecret.empty()) {
    Log("QUILLBOX_CONSUMER_KEY or QUILLBOX_CONSUMER_SECRET is not set: every OAuth request "
        "will be refused");
  }

  // Declared before the server, so on an early return the certificate is destroyed after it.
  std::unique_ptr<quillbox::standin::SelfSignedCertificate> certificate;
  std::unique_ptr<httplib::Server> server;
  if (flags.tls) {
    try {
      certificate = std::make_unique<quillbox::standin::SelfSignedCertificate>();
    } catch (const std::exception& e) {
      std::cerr << "quillbox-standin: " << e.what() << "\n";
      return 1;
    }
    const std::filesystem::path certOut =
        flags.certOut ? *flags.certOut : options.dataDir / "cert.pem";
    std::ofstream out(certOut, std::ios::binary | std::ios::trunc);
    out << certificate->Pem();
    // Closing flushes the buffered text, so a write that fails only then still shows in the test
    // of `out` below.
    out.close();
    if (!out) {
      std::cerr << "quillbox-standin: cannot write the certificate to " << certOut << "\n";
      return 1;
    }
    Log("certificate written to " + LogSafe(certOut.string()));
    server = std::make_unique<httplib::SSLServer>(certificate->Certificate(), certificate->Key());
  } else {
    server = std::make_unique<httplib::Server>();
  }
  // Catches a server whose set-up failed in its constructor, such as a TLS context that did not
  // accept the certificate or key.
  if (!server->is_valid()) {
    std::cerr << "quillbox-standin: the HTTP server could not be set up\n";
    return 1;
  }

  // Enough workers that calls told to hang never starve the others.
  server->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server->set_payload_max_length(quillbox::standin::Service::kMaxBody);
  server->set_keep_alive_timeout(3);
  server->set_read_timeout(30);
  server->set_write_timeout(30);
  // A reply's header and body leave at once, instead of the body waiting for
  // the client's delayed acknowledgement of the header (some 40 ms a call).
  server->set_tcp_nodelay(true);

  // The system picks the port, so binding has to come before the addresses below are put together
  // and before the service gets its options.
  const int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "quillbox-standin: cannot listen on 127.0.0.1\n";
    return 1;
  }
  options.scheme = flags.tls ? "https" : "http";
  // Kept as a separate copy because `options` is moved into the service before the address is
  // printed.
  const std::string baseUrl = options.scheme + "://" + flags.hostName + ":" + std::to_string(port);
  options.baseUrl = baseUrl;
  options.noteStoreUrl = flags.noteStoreUrl.value_or(options.baseUrl + "/shard/s1/notestore");
  options.interactive = flags.interactive;
  options.listSecrets = flags.listSecrets;
  options.hang = std::chrono::seconds(flags.hangSeconds);
  options.tokens = flags.tokens;
  options.knobs = flags.knobs;

  quillbox::standin::Service service(std::move(options));
  service.Install(*server);

  // Set by main once listening has returned; it ends the stop loop in the signal thread.
  std::atomic<bool> listenEnded{false};
  // The thread uses main's locals by reference, so main must join it before they go away.
  std::thread signalThread([&] {
    int received = 0;
    // Waits for one of the blocked signals. SIGTERM and SIGINT ask for a stop; SIGUSR1 is main's
    // own wake-up for when the server ended without either.
    sigwait(&signals, &received);
    if (received == SIGUSR1) {
      return;  // main is done
    }
    Log(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    // After a stop signal this runs here and again in main once listening has ended, so
    // Service::Stop has to accept a second call.
    service.Stop();
    // stop() does nothing until listening has begun; repeat until it ends.
    while (!listenEnded) {
      server->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::printf("%s\n", baseUrl.c_str());
  // Standard output is fully buffered on a pipe, so without the flush a parent process waiting for
  // the address would get nothing while the server runs.
  std::fflush(stdout);

  const bool listened = server->listen_after_bind();
  // The order matters from here on. The flag ends the stop loop, the SIGUSR1 ends a sigwait that
  // is still waiting, and the server is destroyed only after the join because the signal thread
  // calls server->stop().
  listenEnded = true;
  service.Stop();
  pthread_kill(signalThread.native_handle(), SIGUSR1);
  signalThread.join();
  server.reset();
  Log(listened ? "stopped" : "the server ended unexpectedly");
  // The log writer is detached and dies with the process, so the last lines get up to a second to
  // come out.
  quillbox::standin::FlushLog(std::chrono::seconds(1));
  return listened ? 0 : 1;
}
