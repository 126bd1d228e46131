#include <gtest/gtest.h>

#include "backend/Game.h"
#include "backend/LoginResponse.h"
#include "backend/MessageEnvelope.h"
#include "backend/RecordError.h"

namespace velmora::backend {
namespace {

TEST(MessageEnvelopeTest, EmptyObjectGivesFourEmptyTexts) {
  const auto envelope = MessageEnvelope::FromJson("{}");
  EXPECT_EQ(envelope.type, "");
  EXPECT_EQ(envelope.message, "");
  EXPECT_EQ(envelope.title, "");
  EXPECT_EQ(envelope.subject, "");
}

TEST(MessageEnvelopeTest, JsonPayloadTravelsAsAString) {
  const auto envelope = MessageEnvelope::FromJson(
      R"({"type":"DownloadGame","message":"{\"gameType\":\"ludo\",\"version\":1.5}","x":1})");
  EXPECT_EQ(envelope.type, "DownloadGame");
  EXPECT_EQ(envelope.message, R"({"gameType":"ludo","version":1.5})");
  const Game game = Game::FromJson(envelope.message);
  EXPECT_EQ(game.gameType, "ludo");
  EXPECT_EQ(game.version, 1.5f);
}

TEST(MessageEnvelopeTest, WritesMembersInDeclarationOrder) {
  MessageEnvelope envelope;
  envelope.subject = "s";
  envelope.type = "SocialShare";
  envelope.title = "t";
  envelope.message = "look \"here\"";
  EXPECT_EQ(envelope.ToJson(),
            R"({"type":"SocialShare","message":"look \"here\"","title":"t","subject":"s"})");
  const auto back = MessageEnvelope::FromJson(envelope.ToJson());
  EXPECT_EQ(back.message, envelope.message);
}

TEST(MessageEnvelopeTest, AMemberOfTheWrongTypeReadsAsEmpty) {
  const auto numbered = MessageEnvelope::FromJson(R"({"type":5,"message":"m"})");
  EXPECT_EQ(numbered.type, "");  // so the message is ignored
  EXPECT_EQ(numbered.message, "m");
  const auto unquoted =
      MessageEnvelope::FromJson(R"({"type":"UpdateObject","message":{"sound":true}})");
  EXPECT_EQ(unquoted.type, "UpdateObject");
  EXPECT_EQ(unquoted.message, "");
}

TEST(MessageEnvelopeTest, BadEnvelopesAreErrors) {
  struct Case {
    const char* text;
    const char* member;
  };
  const Case cases[] = {
      {"Logout", ""}, {R"("{\"type\":\"Logout\"}")", ""},  // a JSON string, not an object
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      MessageEnvelope::FromJson(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const RecordError& error) {
      EXPECT_EQ(error.Record(), "CommonWebViewResponse");
      EXPECT_EQ(error.Member(), c.member);
    }
  }
}

}  // namespace
}  // namespace velmora::backend
