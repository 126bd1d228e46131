/*
 * Checks how the text of a versions answer becomes a Root. Parse has three results: a filled
 * object, an absent one for an empty or null body, and a RecordError for text that can't be such
 * an answer. Within an object the tests keep apart a missing member, a null one and one of the
 * wrong type, because callers see different values for them.
 */
#include <gtest/gtest.h>

#include "backend/RecordError.h"
#include "update/VersionManager.h"

namespace velmora::update {
namespace {

using Root = VersionManager::Root;

// Unknown members are skipped at both levels. The initial values differ: apkVersionCode starts at
// "0.0", the other packet texts checked here at "".
TEST(VersionManagerTest, MembersSetTheirFieldsAndMissingOnesKeepTheInitialValues) {
  const auto root = Root::Parse(
      R"({"errorCode":3,"success":true,"message":"m","extra":{"x":1},)"
      R"("responsePacket":{"versionCode":"1.5","newZipUrl":"http://h/b.zip","other":true}})");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->errorCode, 3);
  EXPECT_TRUE(root->success);
  EXPECT_EQ(root->message, "m");
  ASSERT_TRUE(root->responsePacket);
  EXPECT_EQ(root->responsePacket->versionCode, "1.5");
  EXPECT_EQ(root->responsePacket->apkVersionCode, "0.0");
  EXPECT_EQ(root->responsePacket->newZipUrl, "http://h/b.zip");
  EXPECT_EQ(root->responsePacket->newApkUrl, "");
  EXPECT_EQ(root->responsePacket->host, "");

  // Even an empty object has a packet with initial values; a missing responsePacket isn't the same
  // as a null one.
  const auto bare = Root::Parse("{}");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->errorCode, 0);
  EXPECT_FALSE(bare->success);
  ASSERT_TRUE(bare->responsePacket);
  EXPECT_EQ(bare->responsePacket->apkVersionCode, "0.0");
}

// A null overwrites the initial value, so apkVersionCode becomes "" and not "0.0". The packet
// itself becomes absent when it is null.
TEST(VersionManagerTest, NullEmptiesAField) {
  const auto root = Root::Parse(R"({"errorCode":null,"success":null,"message":null,)"
                                R"("responsePacket":{"apkVersionCode":null,"versionCode":null}})");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->errorCode, 0);
  EXPECT_FALSE(root->success);
  ASSERT_TRUE(root->responsePacket);
  EXPECT_EQ(root->responsePacket->apkVersionCode, "");
  EXPECT_EQ(root->responsePacket->versionCode, "");

  const auto noPacket = Root::Parse(R"({"success":true,"responsePacket":null})");
  ASSERT_TRUE(noPacket);
  EXPECT_FALSE(noPacket->responsePacket);
}

TEST(VersionManagerTest, AnEmptyBodyOrNullIsAnAbsentResult) {
  for (const char* body : {"", "  \n", "null", " null "}) {
    EXPECT_FALSE(Root::Parse(body)) << '"' << body << '"';
  }
}

// The number's text is kept as written: 2 gives "2", not "2.0".
TEST(VersionManagerTest, VersionsWrittenAsJsonNumbersAreTakenAsTheirText) {
  const auto root = Root::Parse(R"({"responsePacket":{"versionCode":1.5,"apkVersionCode":2}})");
  ASSERT_TRUE(root && root->responsePacket);
  EXPECT_EQ(root->responsePacket->versionCode, "1.5");
  EXPECT_EQ(root->responsePacket->apkVersionCode, "2");
}

// A wrong type acts like a missing member, not like null: apkVersionCode given as a list stays
// "0.0", and the good newZipUrl beside it is still read.
TEST(VersionManagerTest, AMemberOfTheWrongTypeKeepsItsInitialValue) {
  const auto root = Root::Parse(
      R"({"errorCode":"7","success":"yes","message":3,)"
      R"("responsePacket":{"versionCode":{},"apkVersionCode":[1],"newZipUrl":"http://h/b.zip"}})");
  ASSERT_TRUE(root && root->responsePacket);
  EXPECT_EQ(root->errorCode, 0);
  EXPECT_FALSE(root->success);
  EXPECT_EQ(root->message, "");
  EXPECT_EQ(root->responsePacket->versionCode, "");
  EXPECT_EQ(root->responsePacket->apkVersionCode, "0.0");
  EXPECT_EQ(root->responsePacket->newZipUrl, "http://h/b.zip");

  // A list in place of the packet also leaves the initial packet standing, in contrast to null.
  const auto listPacket = Root::Parse(R"({"success":true,"responsePacket":[]})");
  ASSERT_TRUE(listPacket && listPacket->responsePacket);
  EXPECT_EQ(listPacket->responsePacket->apkVersionCode, "0.0");
}

// Both manifest fields are optional: null and missing alike end as empty text, and the hash keeps
// its upper-case letters.
TEST(VersionManagerTest, TheManifestOfADifferentialUpdateIsReadWhenGiven) {
  const struct {
    const char* packet;
    const char* url;
    const char* sha256;
  } rows[] = {
      {R"({"newManifestUrl":"http://h/m.json","newManifestSha256":"AB12"})", "http://h/m.json",
       "AB12"},
      {R"({"newManifestUrl":null,"newManifestSha256":null})", "", ""},
      {R"({"newZipUrl":"http://h/b.zip"})", "", ""},
  };
  for (const auto& row : rows) {
    const auto root = Root::Parse(std::string(R"({"responsePacket":)") + row.packet + "}");
    ASSERT_TRUE(root && root->responsePacket) << row.packet;
    EXPECT_EQ(root->responsePacket->newManifestUrl, row.url) << row.packet;
    EXPECT_EQ(root->responsePacket->newManifestSha256, row.sha256) << row.packet;
  }
}

// Refused are broken JSON, including an object cut off before its brace, and valid JSON that isn't
// an object. The fractional errorCode is refused too, although the string "7" above merely leaves
// the initial 0.
TEST(VersionManagerTest, TextsThatAreNoVersionsResponseAreRefused) {
  for (const char* body :
       {"<html>", "[1,2]", "\"text\"", "true", R"({"errorCode":1)", R"({"errorCode":1.5})"}) {
    EXPECT_THROW(Root::Parse(body), backend::RecordError) << body;
  }
}

}  // namespace
}  // namespace velmora::update
