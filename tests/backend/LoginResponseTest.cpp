#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "backend/LoginResponse.h"
#include "backend/RecordError.h"

namespace velmora::backend {
namespace {

// Every declared member with a value other than its initial one, in an order
// other than the declaration order, plus the untyped and undeclared members.
constexpr const char* kPosted = R"({
  "authToken": {"accessToken": "tok-1", "refreshToken": "dropped"},
  "jwtAccessToken": "jwt", "tokenColor": "red", "addCashTxnId": "txn-7",
  "referralCode": "REF", "kycVerificationStatus": "DONE", "secretKey": "s3",
  "profileImgUrl": "https://img/p.png", "nickName": "Nick", "userName": "user",
  "mobileNumber": "5550100", "countryCode": "+91", "playerId": "p-42",
  "mobileVerified": true, "vibration": true, "music": true, "sound": true,
  "lastModifiedAtTimeStamp": 1700000000123,
  "gender": "F", "levelScore": 12, "countryTitle": "IN", "nameOnPanCard": "N", "fullName": "F N",
  "walletBalance": 10.5, "extra": {"nested": [1, 2]}
})";

// The exact output for kPosted, without spaces. The token object has lost its refreshToken, and
// the members follow the order in which they are written, so adding, removing or moving a written
// field means changing this text and the one in NoAuthTokenMeansEmptyAndIsLeftOut.
constexpr const char* kEighteenFields =
    R"({"lastModifiedAtTimeStamp":1700000000123,"sound":true,"music":true,"vibration":true,)"
    R"("mobileVerified":true,"playerId":"p-42","countryCode":"+91","mobileNumber":"5550100",)"
    R"("userName":"user","nickName":"Nick","profileImgUrl":"https://img/p.png","secretKey":"s3",)"
    R"("kycVerificationStatus":"DONE","referralCode":"REF","addCashTxnId":"txn-7",)"
    R"("tokenColor":"red","jwtAccessToken":"jwt","authToken":{"accessToken":"tok-1"}})";

TEST(LoginResponseTest, ReserialisingKeepsOnlyTheEighteenFieldsInDeclarationOrder) {
  const LoginResponse session = LoginResponse::FromJson(kPosted);
  EXPECT_EQ(session.ToJson(), kEighteenFields);
  // The untyped fields take no part in parsing.
  EXPECT_EQ(session.gender, "");
  // kPosted carries the number 12 here and non-empty texts for the other four, so an empty field
  // shows that the member was passed over, not that it was absent.
  EXPECT_EQ(session.levelScore, "");
  EXPECT_EQ(session.countryTitle, "");
  EXPECT_EQ(session.nameOnPanCard, "");
  EXPECT_EQ(session.fullName, "");
  // And a second round gives the same text.
  EXPECT_EQ(LoginResponse::FromJson(session.ToJson()).ToJson(), kEighteenFields);
}

TEST(LoginResponseTest, UntypedFieldsAreNotWritten) {
  LoginResponse session;
  session.gender = "M";
  session.fullName = "Full Name";
  const std::string text = session.ToJson();
  // One search is for a member name and the other for a value, so fullName would be noticed even
  // if it were written under a different key.
  EXPECT_EQ(text.find("gender"), std::string::npos);
  EXPECT_EQ(text.find("Full Name"), std::string::npos);
}

TEST(LoginResponseTest, NoAuthTokenMeansEmptyAndIsLeftOut) {
  // A missing member and an explicit null must end in the same state. The output then has no
  // authToken key, while the other seventeen members are written even at their initial values.
  for (const char* text : {R"({"playerId":"p"})", R"({"playerId":"p","authToken":null})"}) {
    SCOPED_TRACE(text);
    const LoginResponse session = LoginResponse::FromJson(text);
    EXPECT_FALSE(session.authToken.has_value());
    EXPECT_EQ(session.ToJson(),
              R"({"lastModifiedAtTimeStamp":0,"sound":false,"music":false,"vibration":false,)"
              R"("mobileVerified":false,"playerId":"p","countryCode":"","mobileNumber":"",)"
              R"("userName":"","nickName":"","profileImgUrl":"","secretKey":"",)"
              R"("kycVerificationStatus":"","referralCode":"","addCashTxnId":"","tokenColor":"",)"
              R"("jwtAccessToken":""})");
  }
}

TEST(LoginResponseTest, AnEmptyTokenObjectIsATokenWithAnEmptyText) {
  const LoginResponse session = LoginResponse::FromJson(R"({"authToken":{}})");
  // Fatal on failure, because the lines below reach through the optional.
  ASSERT_TRUE(session.authToken.has_value());
  EXPECT_EQ(session.authToken->accessToken, "");
  EXPECT_EQ(session.authToken->ToJson(), R"({"accessToken":""})");
}

TEST(LoginResponseTest, TimeStampIsExactOverTheWholeRange) {
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. A stamp that
  // passed through a double on the way would come back as 9007199254740992.
  for (std::int64_t stamp :
       {std::int64_t{9007199254740993}, std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}}) {
    SCOPED_TRACE(stamp);
    LoginResponse session;
    session.lastModifiedAtTimeStamp = stamp;
    const std::string text = session.ToJson();
    // The closing comma makes the match cover the whole number, so extra digits or a fraction
    // would fail. It relies on the time stamp not being the last member written.
    EXPECT_NE(text.find("\"lastModifiedAtTimeStamp\":" + std::to_string(stamp) + ","),
              std::string::npos);
    EXPECT_EQ(LoginResponse::FromJson(text).lastModifiedAtTimeStamp, stamp);
  }
}

TEST(LoginResponseTest, TextsKeepNonAsciiAndEscapes) {
  LoginResponse session;
  session.userName = "Zo\xC3\xAB \xF0\x9F\x8E\xB2";  // "Zoë 🎲"
  // JSON requires the quote, backslash, tab and newline to be escaped. Only the round trip is
  // checked for this text, which leaves the form of the escapes open.
  session.nickName = "quote \" back \\ tab \t line \n </script>";
  const std::string text = session.ToJson();
  // Non-ASCII stays UTF-8, not \u escapes.
  EXPECT_NE(text.find("\"userName\":\"Zo\xC3\xAB \xF0\x9F\x8E\xB2\""), std::string::npos);
  const LoginResponse back = LoginResponse::FromJson(text);
  EXPECT_EQ(back.userName, session.userName);
  EXPECT_EQ(back.nickName, session.nickName);
}

TEST(LoginResponseTest, NullTextsReadAsEmpty) {
  const LoginResponse session =
      LoginResponse::FromJson(R"({"userName":null,"sound":null,"lastModifiedAtTimeStamp":null})");
  EXPECT_EQ(session.userName, "");
  EXPECT_FALSE(session.sound);
  EXPECT_EQ(session.lastModifiedAtTimeStamp, 0);
}

TEST(LoginResponseTest, AMemberOfTheWrongTypeKeepsItsInitialValueAndTheRestIsRead) {
  // Each posted session carries one wrong-typed member beside members that read.
  struct Case {
    const char* wrong;
    std::function<bool(const LoginResponse&)> initial;
  };
  // Neither "true" nor 1 passes for a bool. The last two cases differ: a text in place of the
  // token object leaves the optional empty, while an object with a numeric accessToken still
  // yields a token, with empty text.
  const Case cases[] = {
      {R"("playerId":12345)", [](const LoginResponse& r) { return r.playerId.empty(); }},
      {R"("sound":"true")", [](const LoginResponse& r) { return !r.sound; }},
      {R"("sound":1)", [](const LoginResponse& r) { return !r.sound; }},
      {R"("userName":{"first":"a"})", [](const LoginResponse& r) { return r.userName.empty(); }},
      {R"("lastModifiedAtTimeStamp":"1700000000123")",
       [](const LoginResponse& r) { return r.lastModifiedAtTimeStamp == 0; }},
      {R"("authToken":"tok")", [](const LoginResponse& r) { return !r.authToken.has_value(); }},
      {R"("authToken":{"accessToken":7})",
       [](const LoginResponse& r) { return r.authToken && r.authToken->accessToken.empty(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wrong);
    // The wrong member is spliced into the middle, so music and secretKey prove that reading goes
    // on after it and jwtAccessToken that earlier values survive.
    const std::string text =
        std::string(R"({"jwtAccessToken":"jwt",)") + c.wrong + R"(,"music":true,"secretKey":"s3"})";
    LoginResponse session;
    ASSERT_NO_THROW(session = LoginResponse::FromJson(text));
    EXPECT_TRUE(c.initial(session));
    EXPECT_EQ(session.jwtAccessToken, "jwt");
    EXPECT_TRUE(session.music);
    EXPECT_EQ(session.secretKey, "s3");
  }
}

TEST(LoginResponseTest, AValueOfTheRightTypeThatDoesNotFitIsAnError) {
  try {
    // 1.5 is a number, so it is not skipped as a wrong type would be, but a 64-bit integer cannot
    // hold it without loss.
    LoginResponse::FromJson(R"({"lastModifiedAtTimeStamp":1.5})");
    // Without this line the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "parsed";
  } catch (const RecordError& error) {
    EXPECT_EQ(error.Record(), "LoginResponse");
    EXPECT_EQ(error.Member(), "lastModifiedAtTimeStamp");
  }
}

TEST(LoginResponseTest, TextThatIsNotAJsonObjectIsAnError) {
  // The first three are not valid JSON; the last two are, but their top level is an array and a
  // null.
  for (const char* text : {"", "Login", "{\"sound\":true", "[]", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(LoginResponse::FromJson(text), RecordError);
  }
}

}  // namespace
}  // namespace velmora::backend
