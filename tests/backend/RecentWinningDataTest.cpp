#include <gtest/gtest.h>

#include "backend/RecentWinningData.h"
#include "backend/RecentWinningDataResponse.h"
#include "backend/RecordError.h"
#include "backend/WalletDetailResponse.h"

namespace velmora::backend {
namespace {

TEST(RecentWinningDataTest, NumberIsAnOptionalText) {
  EXPECT_FALSE(RecentWinningData::FromJson("{}").winningNumber.has_value());
  EXPECT_FALSE(RecentWinningData::FromJson(R"({"winningNumber":null})").winningNumber.has_value());
  // "00" and "0" are different results of an American wheel.
  EXPECT_EQ(RecentWinningData::FromJson(R"({"winningNumber":"00"})").winningNumber, "00");
  // Kept as text because a numeric field would turn "00" and "0" into the same value.
  EXPECT_EQ(RecentWinningData::FromJson(R"({"winningNumber":"0"})").winningNumber, "0");
  // A number where the text belongs is no result number at all.
  EXPECT_FALSE(RecentWinningData::FromJson(R"({"winningNumber":7})").winningNumber.has_value());
}

TEST(RecentWinningDataTest, WritesInDeclarationOrderAndLeavesOutAnEmptyNumber) {
  RecentWinningData result;
  result.timeStamp = 1700000000123.0;
  // The time stamp is floating point, so a whole value is written with a trailing ".0". The unset
  // number leaves no key behind, not even a null.
  EXPECT_EQ(result.ToJson(), R"({"timeStamp":1700000000123.0})");
  result.winningNumber = "17";
  EXPECT_EQ(result.ToJson(), R"({"winningNumber":"17","timeStamp":1700000000123.0})");
  const RecentWinningData back = RecentWinningData::FromJson(result.ToJson());
  EXPECT_EQ(back.winningNumber, "17");
  EXPECT_EQ(back.timeStamp, 1700000000123.0);
}

TEST(RecentWinningDataTest, ResponseListRoundTrips) {
  const auto response = RecentWinningDataResponse::FromJson(
      R"({"recentWinningData":[{"winningNumber":"00","timeStamp":1.5},{"timeStamp":2}]})");
  ASSERT_EQ(response.recentWinningData.size(), 2u);
  EXPECT_EQ(response.recentWinningData[0].winningNumber, "00");
  EXPECT_FALSE(response.recentWinningData[1].winningNumber.has_value());
  EXPECT_EQ(response.recentWinningData[1].timeStamp, 2.0);
  EXPECT_EQ(response.ToJson(),
            R"({"recentWinningData":[{"winningNumber":"00","timeStamp":1.5},{"timeStamp":2.0}]})");
  EXPECT_TRUE(RecentWinningDataResponse::FromJson("{}").recentWinningData.empty());
}

TEST(WalletDetailResponseTest, BalanceIsASingleFloat) {
  WalletDetailResponse wallet;
  wallet.walletBalance = 12.34f;
  // Widened to double, 12.34f is about 12.34000015, so the expected text holds only if the digits
  // are chosen for a float.
  EXPECT_EQ(wallet.ToJson(), R"({"walletBalance":12.34})");
  EXPECT_EQ(WalletDetailResponse::FromJson(wallet.ToJson()).walletBalance, 12.34f);
  EXPECT_EQ(WalletDetailResponse::FromJson("{}").walletBalance, 0.0f);
  EXPECT_EQ(WalletDetailResponse::FromJson(R"({"walletBalance":"12.34"})").walletBalance, 0.0f);
  // The largest float is about 3.4e38, so 1e39 does not fit and raises an error, whereas the text
  // "12.34" above merely leaves the balance at zero.
  EXPECT_THROW(WalletDetailResponse::FromJson(R"({"walletBalance":1e39})"), RecordError);
}

}  // namespace
}  // namespace velmora::backend
