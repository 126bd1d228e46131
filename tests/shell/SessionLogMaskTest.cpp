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

TEST(SessionLogMaskTest, SecretsInFreeTextAreMaskedAndTheRestIsKept) {
  struct Case {
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases = {
      // A page's console line with the session in it.
      {R"(PAGESAW set authToken {"accessToken":"tok-1"} (http://x/index.html:3))",
       R"(PAGESAW set authToken {"accessToken":"***"} (http://x/index.html:3))"},
      {R"({"secretKey" : "s k", "jwtAccessToken":"a.b.c","userName":"asha"})",
       R"({"secretKey" : "***", "jwtAccessToken":"***","userName":"asha"})"},
      // Escaped once, as inside a JSON string (a page message's envelope).
      {R"({"message":"{\"authToken\":{\"accessToken\":\"tok-2\"},\"userName\":\"asha\"}"})",
       R"({"message":"{\"authToken\":{\"accessToken\":\"***\"},\"userName\":\"asha\"}"})"},
      // An escaped quote inside a value does not end it.
      {R"({"secretKey":"a\"b","x":1})", R"({"secretKey":"***","x":1})"},
      // Unquoted values.
      {R"({"secretKey":12345,"x":1})", R"({"secretKey":***,"x":1})"},
      // A value cut off masks the rest.
      {R"(start {"accessToken":"tok-3)", R"(start {"accessToken":"***)"},
      // Nothing to hide: unchanged.
      {R"({"secretKey":""})", R"({"secretKey":""})"},
      {"accessToken=abc and a \"secretKey\" mention",
       "accessToken=abc and a \"secretKey\" mention"},
      {"Request: /build/index.html", "Request: /build/index.html"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionLogMask::MaskInText(c.text), c.masked) << c.text;
  }
}

}  // namespace
}  // namespace velmora::shell
