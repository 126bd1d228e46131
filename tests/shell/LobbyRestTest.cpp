// The lobby at rest: once the dashboard has shown its page and handed over
// the session, nothing in the shell has work of its own, so the real clock
// runs no frames until something happens.
#include <gtest/gtest.h>

#include "support/ShellFixture.h"

namespace velmora::shell::test {
namespace {

class LobbyRestTest : public testing::ShellFixture {};

TEST_F(LobbyRestTest, TheShownDashboardHasNothingDueAndAnAnsweredMessageLeavesNothingDue) {
  OpenDashboard();
  RunFor(3.0);  // past the dashboard's own timed steps
  EXPECT_EQ(runtime.NextFrameWork(), engine::kNoWorkDue);

  // A message from the page is answered at once and leaves nothing due.
  page().ClearScripts();
  Post("CheckAvailability", GameJson("ludo", 1.0));
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_TRUE(scripts().front().starts_with("_downloadFlag("));
  EXPECT_EQ(runtime.NextFrameWork(), engine::kNoWorkDue);
}

}  // namespace
}  // namespace velmora::shell::test
