/*
 * Checks a log sink that keeps errors back during start while other entries go straight on to the
 * sink behind it. A LogCapture stands behind to show what got through and in which order; the held
 * errors leave through Take and can be handed on with Pass. CauseOf, which shortens an error line
 * to its cause, is tested by itself.
 */
#include <gtest/gtest.h>

#include "app/StartErrorSink.h"
#include "engine/Log.h"
#include "support/LogCapture.h"

namespace velmora::app {
namespace {

using velmora::engine::Log;

// "[level] text" for each entry that reached the sink behind.
std::vector<std::string> Shown(velmora::testing::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& entry : capture.Sink().Entries())
    lines.push_back(std::string("[") + velmora::engine::LogLevelName(entry.level) + "] " +
                    entry.text);
  return lines;
}

TEST(StartErrorSinkTest, HoldsErrorsUntilTakenAndPassesEverythingElse) {
  velmora::testing::LogCapture behind;
  {
    // Made after the capture, so that it sits in front of it; the block ends its life before the
    // last entry is logged.
    StartErrorSink sink;
    Log::Info("starting");
    Log::Error("Server could not listen on 127.0.0.1 port 80: Permission denied");
    Log::Warning("slow disk");
    EXPECT_EQ(Shown(behind), (std::vector<std::string>{"[info] starting", "[warning] slow disk"}));

    const auto held = sink.Take();
    EXPECT_EQ(held, std::vector<std::string>{
                        "Server could not listen on 127.0.0.1 port 80: Permission denied"});
    // Logged before Pass, so it comes ahead of the older held error in the list below: entries
    // keep the order in which they got through, not the order in which they were logged.
    Log::Error("later");
    sink.Pass(held);
  }
  // After Take, errors pass; Pass hands the held ones on; gone, the sink
  // leaves the one before in place.
  Log::Info("after");
  EXPECT_EQ(Shown(behind),
            (std::vector<std::string>{
                "[info] starting", "[warning] slow disk", "[error] later",
                "[error] Server could not listen on 127.0.0.1 port 80: Permission denied",
                "[info] after"}));
}

TEST(StartErrorSinkTest, TheCauseIsWhatFollowsTheLastColon) {
  // Splitting at the first colon would fail on the IPv6 address, leaving ":1 port 8080: Address
  // already in use". The space after the colon is dropped, and a line without a colon comes back
  // whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Server could not listen on ::1 port 8080: Address already in use",
       "Address already in use"},
      {"bind: a: b: Permission denied", "Permission denied"},
      {"no colon at all", "no colon at all"},
  };
  for (const auto& [line, cause] : cases) EXPECT_EQ(StartErrorSink::CauseOf(line), cause) << line;
}

}  // namespace
}  // namespace velmora::app
