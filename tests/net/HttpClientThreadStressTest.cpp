/*
 * Runs one HttpClient after another against a local server while callbacks start further transfers
 * and abort random ones. Two rounds of every three wait until no transfer is active and check that
 * the counts add up. The third destroys its client early, with work still in flight, and then
 * drains the queue.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpClient.h"
#include "support/FileText.h"
#include "support/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;

using testing::MainQueue;
using testing::PatternBytes;
using testing::Reply;
using testing::TempDir;
using testing::TestHttpServer;

// Transfers started, aborted and completed from callbacks while the network
// thread runs them; clients destroyed with work in flight.
TEST(HttpClientThreadStressTest, StartsAbortsAndDestructionInterleaveWithDelivery) {
  TestHttpServer server;
  server.Route("/small", Reply().Body("small"));
  server.Route("/drip", Reply().Body(PatternBytes(40000)).Drip(4000, 1ms));
  server.Route("/big", Reply().Body(PatternBytes(2 << 20)));
  TempDir dir;
  MainQueue queue;
  // The fixed seed repeats the sequence of draws, but delivery order still decides which callback
  // gets which draw.
  std::mt19937 random(20240612);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    auto client = std::make_unique<HttpClient>(queue.Poster());
    int started = 0;
    int completed = 0;
    int aborted = 0;
    std::vector<HttpClient::TransferId> ids;
    // A std::function, so that the lambda can call itself from the completion callbacks.
    std::function<void()> startOne = [&] {
      static const char* const kTargets[] = {"/small", "/drip", "/big"};
      const std::string url = server.Url(kTargets[random() % 3]);
      ++started;
      if (random() % 2 == 0) {
        RequestParams params;
        params.url = url;
        client->Send(params, [&](WebRequest&) {
          ++completed;
          if (started < 40) startOne();
        });
        return;
      }
      // Five file names are shared by all downloads: the 3rd and the 8th start both write f3.
      ids.push_back(client->Download(
          url, dir.Path() / ("f" + std::to_string(started % 5)),
          [&](const DownloadProgress&) {
            if (random() % 8 == 0 && !ids.empty()) {
              const auto victim = ids[random() % ids.size()];
              // ids keeps finished transfers too, so the victim may already be over. Only a drop
              // in ActiveTransfers counts as an abort: 4 before and 3 after adds 1, 4 and 4 adds
              // 0.
              const size_t before = client->ActiveTransfers();
              client->Abort(victim);
              aborted += static_cast<int>(before - client->ActiveTransfers());
            }
          },
          [&](const DownloadResult&) {
            ++completed;
            if (started < 40) startOne();
          }));
    };
    for (int i = 0; i < 6; ++i) startOne();
    // True for rounds 2, 5, 8 and 11.
    const bool destroyEarly = round % 3 == 2;
    if (destroyEarly) {
      queue.RunUntil([&] { return completed >= 3; });
      client.reset();
      // Runs what is still queued while the captured locals exist. client is null by now, so a
      // completion delivered here that starts another transfer would dereference null.
      queue.RunPending();
      continue;
    }
    ASSERT_TRUE(queue.RunUntil([&] { return client->ActiveTransfers() == 0; }));
    EXPECT_EQ(completed + aborted, started);
  }
}

}  // namespace
}  // namespace velmora::net
