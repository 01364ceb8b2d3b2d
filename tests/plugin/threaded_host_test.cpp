// A host that breaks the one-call-at-a-time contract: eight threads list
// folders and read the settings while the main thread sends documents,
// whose progress callback calls back into the plug-in on its own thread.
// The module-wide lock makes every call wait its turn; the test reports
// what a waiting call costs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "standin_client.h"
#include "support/plugin_loader.h"

namespace quillbox::test {
namespace {

using Clock = std::chrono::steady_clock;

// The plug-in the progress callback calls back into, and what it saw.
const LoadedPlugin* gPlugin = nullptr;
// Both counters are raised in the callback and read once the sends are over; the second counts the
// settings texts that came back without the remote folder.
std::atomic<int> gReentrantCalls{0};
std::atomic<int> gReentrantEmpty{0};

// Runs while SendDocument is still on the stack, so the lock has to admit the thread that already
// holds it; otherwise the send would never return. It only counts what it sees, and the test
// judges the counts at the end.
int32_t ProgressThatCallsBack(int32_t, BSTR, BSTR) {
  const WideString settings = TakeHostString(gPlugin->GetSettings());
  ++gReentrantCalls;
  if (settings.find(u"<RemoteFolder>") == WideString::npos) {
    ++gReentrantEmpty;
  }
  return 1;
}

// Converts without truncating: 1500 ns gives 1.5.
double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

TEST(ThreadedHost, CallsFromManyThreadsWaitTheirTurnAndACallbackMayCallBack) {
  StandIn standIn;
  ASSERT_TRUE(standIn.Started());
  TempDir dir;
  const auto base = dir.Path() / "remote";
  for (const char* name : {"a.pdf", "b.pdf", "sub/c.pdf"}) {
    dir.WriteFile("remote/" + std::string(name), "x");
  }
  const std::string scan = dir.WriteFile("scan.pdf", std::string(512 * 1024, 's')).string();

  // The environment is set before the plug-in is constructed, because the plug-in reads its
  // configuration as it loads.
  ScopedEnv service("QUILLBOX_SERVICE_URL", standIn.BaseUrl());
  ScopedEnv key("QUILLBOX_CONSUMER_KEY", std::string(kConsumerKey));
  ScopedEnv secret("QUILLBOX_CONSUMER_SECRET", std::string(kConsumerSecret));
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  // Has to be set before the first send, since the callback uses the pointer without a null check.
  gPlugin = &plugin;
  plugin.Initialize(1033, 0);
  const WideString settings = u"<Settings><DestinationSettings><RemoteFolder>" +
                              FromUtf8(base.string()) +
                              u"</RemoteFolder></DestinationSettings><CommonSettings/></Settings>";
  plugin.SetSettings(settings.c_str());
  ASSERT_EQ(plugin.ShowConfigUI(nullptr), 0) << "the stand-in approves at once";

  // One listing alone, for the cost of a call that never waits.
  constexpr int kAlone = 200;
  const auto aloneStart = Clock::now();
  for (int i = 0; i < kAlone; ++i) {
    TakeHostString(plugin.GetFileList(u""));
  }
  // The mean of the 200 calls: 50,000 us in all would give 250 us.
  const double aloneMicroseconds = Microseconds(Clock::now() - aloneStart) / kAlone;

  const WideString job = u"<Job><Folder DestinationName=\"Inbox\"><File LocalPathName=\"" +
                         FromUtf8(scan) + u"\" DestinationFileName=\"scan.pdf\"/></Folder></Job>";
  std::atomic<bool> stop{false};
  std::atomic<long> listings{0};
  std::atomic<long> wrongListings{0};
  // One slot per thread, starting at zero. A thread writes only its own slot and the main thread
  // reads them after the joins, so the slots need no lock.
  std::vector<Clock::duration> longestWait(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      while (!stop) {
        const auto start = Clock::now();
        // Even threads list the folder and odd ones ask for the summary, four of each.
        const WideString list =
            TakeHostString(t % 2 == 0 ? plugin.GetFileList(u"") : plugin.GetSettingsSummary());
        // The time covers the whole call, its own work as well as the wait for the lock.
        longestWait[t] = std::max(longestWait[t], Clock::now() - start);
        if (t % 2 == 0 && list.find(u"<File name=\"a.pdf\"/>") == WideString::npos) {
          ++wrongListings;
        }
        ++listings;
      }
    });
  }
  int sends = 0;
  int sent = 0;
  const auto runStart = Clock::now();
  // The clock is read only between sends, so the last send may end after the four seconds.
  while (Clock::now() - runStart < std::chrono::seconds(4)) {
    ++sends;
    sent += plugin.SendDocument(job.c_str(), ProgressThatCallsBack, 0) == 0 ? 1 : 0;
  }
  // Has to come before the joins, or the loops would never end. Nothing between starting and
  // joining the threads may return early, as an ASSERT does: destroying a joinable thread ends the
  // process.
  stop = true;
  for (auto& thread : threads) {
    thread.join();
  }
  gPlugin = nullptr;

  EXPECT_EQ(sent, sends) << "every send went through";
  EXPECT_GT(sends, 1);
  // More than eight calls from eight threads means that at least one thread got a second turn.
  EXPECT_GT(listings.load(), 8);
  EXPECT_EQ(wrongListings.load(), 0);
  EXPECT_GE(gReentrantCalls.load(), sends);
  EXPECT_EQ(gReentrantEmpty.load(), 0);

  const auto longest = *std::max_element(longestWait.begin(), longestWait.end());
  std::printf(
      "threaded host: %d sends (%d callbacks calling back), %ld listings and summaries from 8 "
      "threads in 4 s; a listing alone %.1f us, the longest wait for the lock %.1f ms\n",
      sends, gReentrantCalls.load(), listings.load(), aloneMicroseconds,
      Microseconds(longest) / 1000.0);
  ::testing::Test::RecordProperty("listing_alone_us", std::to_string(aloneMicroseconds));
  ::testing::Test::RecordProperty("longest_wait_ms", std::to_string(Microseconds(longest) / 1000));
}

}  // namespace
}  // namespace quillbox::test
