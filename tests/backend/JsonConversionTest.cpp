#include <gtest/gtest.h>

#include <string>

#include "backend/AuthToken.h"
#include "backend/JsonConversion.h"
#include "backend/RecordError.h"

namespace velmora::backend {
namespace {

TEST(JsonConversionTest, RoundTripARecordAndPassParseFailuresOn) {
  AuthToken token;
  token.accessToken = "abc \"quoted\"";
  const std::string json = JsonConversion::ToText(token);
  EXPECT_EQ(json, R"({"accessToken":"abc \"quoted\""})");
  EXPECT_EQ(JsonConversion::FromText<AuthToken>(json).accessToken, token.accessToken);
  EXPECT_EQ(JsonConversion::FromText<AuthToken>("{}").accessToken, "");
  EXPECT_THROW(JsonConversion::FromText<AuthToken>("not json"), RecordError);
}

}  // namespace
}  // namespace velmora::backend
