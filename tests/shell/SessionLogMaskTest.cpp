#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "shell/SessionLogMask.h"

namespace velmora::shell {
namespace {

TEST(SessionLogMaskTest, SecretsAreMaskedWhereverTheySit) {
  const std::string session =
      R"({"userName":"asha","secretKey":"s","jwtAccessToken":"j","authToken":{"accessToken":"t"}})";
  EXPECT_EQ(
      SessionLogMask::Mask(session),
      R"({"userName":"asha","secretKey":"***","jwtAccessToken":"***","authToken":{"accessToken":"***"}})");
  // The session as a string inside a page message's envelope.
  const std::string envelope =
      nlohmann::json{{"type", "UpdateObject"}, {"message", session}}.dump();
  const std::string masked = SessionLogMask::Mask(envelope);
  EXPECT_EQ(masked.find("\\\"t\\\""), std::string::npos) << masked;
  EXPECT_NE(masked.find("asha"), std::string::npos) << masked;
  EXPECT_NE(masked.find("***"), std::string::npos) << masked;
  // Empty values show that there is none.
  EXPECT_EQ(SessionLogMask::Mask(R"({"secretKey":""})"), R"({"secretKey":""})");
}

TEST(SessionLogMaskTest, TextThatIsNotJsonIsNotShown) {
  const std::string masked = SessionLogMask::Mask(R"(accessToken=abc "secretKey":"s")");
  EXPECT_EQ(masked.find("abc"), std::string::npos);
  EXPECT_EQ(SessionLogMask::Mask(std::string(100, '[') + std::string(100, ']')).find('['),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::shell
