/*
 * Checks how the deep-link receiver turns a link into paymentReturnValue, for links delivered
 * while it runs and for one present at launch. The fixture's own receiver starts without a link,
 * so the launch tests set launchUrl first and then create a second receiver that finds it.
 */
#include <string>
#include <vector>

#include "support/ShellFixture.h"

namespace velmora::shell {
namespace {

using DeepLinkProcessorTest = testing::ShellFixture;

TEST_F(DeepLinkProcessorTest, LinksArrivingWhileRunningSetThePaymentReturnValue) {
  struct Row {
    std::string link;
    std::string value;  // paymentReturnValue afterwards, starting from "before"
    size_t logged;      // "Open AddCashUrl" lines
  };
  // The key is matched by case, and an empty value still counts as found: "AddCash=" replaces
  // "before" with "" and logs a line, while a link without the key does neither.
  const std::vector<Row> rows = {
      {"velmora://pay?AddCash=T42&ref=x", "T42", 1},
      {"velmora://pay?addcash=T42", "before", 0},
      {"velmora://pay?ADDCASH=T42", "before", 0},
      {"velmora://pay?AddCash=T%2042", "T 42", 1},
      {"velmora://pay?ref=1&AddCash=a%26b%3Dc#frag", "a&b=c", 1},
      {"velmora://pay?AddCash=", "", 1},
      {"velmora://pay", "before", 0},
      {"not a uri ?AddCash=T42", "before", 0},
      {"/relative?AddCash=T42", "before", 0},
  };
  for (const auto& row : rows) {
    log.Sink().Clear();
    // The marker tells a value left alone from one set to empty; clearing the log keeps each count
    // to its own row.
    deepLinks->paymentReturnValue = "before";
    device.DeliverDeepLink(row.link);
    // The link is recorded even when it cannot be parsed.
    EXPECT_EQ(deepLinks->lastLink, row.link);
    EXPECT_EQ(deepLinks->paymentReturnValue, row.value) << row.link;
    EXPECT_EQ(log.Sink().Count("Open AddCashUrl"), row.logged) << row.link;
    if (row.logged > 0) {
      EXPECT_EQ(deepLinks->queryKey, "AddCash");
    }
  }
}

TEST_F(DeepLinkProcessorTest, AnAppStartedWithoutALinkRecordsNone) {
  EXPECT_EQ(deepLinks->lastLink, "[none]");
  EXPECT_EQ(deepLinks->paymentReturnValue, "");
  EXPECT_EQ(DeepLinkProcessor::Instance.get(), deepLinks);
}

TEST_F(DeepLinkProcessorTest, ALaunchLinkIsHandledAtCreation) {
  device.launchUrl = "velmora://open?AddCash=L7";
  auto& receiver = runtime.CreateObject("Receiver").AddComponent<DeepLinkProcessor>();
  clock.RunFrames(1);
  EXPECT_EQ(receiver.lastLink, "velmora://open?AddCash=L7");
  EXPECT_EQ(receiver.paymentReturnValue, "L7");
  // The newer receiver takes over Instance from the fixture's.
  EXPECT_EQ(DeepLinkProcessor::Instance.get(), &receiver);
}

TEST_F(DeepLinkProcessorTest, ALaunchLinkWithoutAQueryKeepsTheValueEmpty) {
  device.launchUrl = "velmora://open";
  auto& receiver = runtime.CreateObject("Receiver").AddComponent<DeepLinkProcessor>();
  clock.RunFrames(1);
  EXPECT_EQ(receiver.lastLink, "velmora://open");
  EXPECT_EQ(receiver.paymentReturnValue, "");
  EXPECT_FALSE(log.Contains("Open AddCashUrl"));
}

}  // namespace
}  // namespace velmora::shell
