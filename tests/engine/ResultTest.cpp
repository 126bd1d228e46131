/*
 * Checks that a Result keeps a failure's party and message apart, joining them as "party: message"
 * only when printed, and that a success has an empty message and describes itself as "ok".
 */
#include <gtest/gtest.h>

#include <sstream>

#include "engine/Result.h"

using velmora::engine::Result;

TEST(ResultTest, AFailureKeepsItsMessageAsGivenAndNamesItsPartyBesideIt) {
  const Result failure = Result::Failure("network", "Couldn't connect to server");
  EXPECT_FALSE(failure.Ok());
  EXPECT_FALSE(static_cast<bool>(failure));
  EXPECT_EQ(failure.Message(), "Couldn't connect to server");
  EXPECT_EQ(failure.Party(), "network");
  std::ostringstream printed;
  printed << failure;
  EXPECT_EQ(printed.str(), "network: Couldn't connect to server");

  const Result success = Result::Success();
  EXPECT_TRUE(success.Ok());
  EXPECT_TRUE(success.Message().empty());
  EXPECT_EQ(success.Describe(), "ok");
}
