#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/PageScripts.h"
#include "support/ScriptLiteral.h"

namespace velmora::shell {
namespace {

using velmora::testing::ReadLiteral;

// Values that would end the literal, or the statement, if inserted as they are.
const std::vector<std::string> kHostile = {
    R"(x'); stealTokens('\)",    "line\nbreak\r", "\xE2\x80\xA8\xE2\x80\xA9", R"(ends with \)",
    std::string("nul\0byte", 8), "plain",
};

TEST(PageScriptsTest, EveryQuotedArgumentReadsBackExactlyAndCannotEndItsLiteral) {
  struct Row {
    std::string name;
    std::string (*build)(const std::string& value);
    std::string prefix;  // the script up to the literal's body
    std::string suffix;  // the script after it
  };
  const std::vector<Row> rows = {
      {"SetAuthToken", [](const std::string& v) { return PageScripts::SetAuthToken(v); },
       "_setDataInStore( 'authToken', '", "' )"},
      {"DownloadFlag", [](const std::string& v) { return PageScripts::DownloadFlag(false, v); },
       "_downloadFlag('false','", "')"},
      {"PlayUrl url", [](const std::string& v) { return PageScripts::PlayUrl(v, ""); },
       "_playUrl('", "','')"},
      {"PlayUrl error", [](const std::string& v) { return PageScripts::PlayUrl("", v); },
       "_playUrl('','", "')"},
      {"DownloadCompleted", [](const std::string& v) { return PageScripts::DownloadCompleted(v); },
       "_downloadCompleted('", "')"},
      {"DownloadError", [](const std::string& v) { return PageScripts::DownloadError(v); },
       "_downloadError('", "')"},
  };
  for (const Row& row : rows) {
    for (const std::string& value : kHostile) {
      const std::string script = row.build(value);
      ASSERT_TRUE(script.starts_with(row.prefix) && script.ends_with(row.suffix))
          << row.name << ": " << script;
      const std::string body =
          script.substr(row.prefix.size(), script.size() - row.prefix.size() - row.suffix.size());
      EXPECT_EQ(ReadLiteral(body), value) << row.name << ": " << script;
    }
  }
}

TEST(PageScriptsTest, ASessionIsPassedAsAnObjectNotAsText) {
  // The page receives an object: the JSON goes in as it is, quotes and all.
  const std::string session = R"({"userName":"o'neil","authToken":{"accessToken":"a\"b"}})";
  EXPECT_EQ(PageScripts::SetUserDetails(session),
            "_setDataInStore( 'userDetails', " + session + " )");
  EXPECT_EQ(PageScripts::NavigateToDashboard(session), "navigateToDashboard( " + session + " )");
}

TEST(PageScriptsTest, AGameToDownloadIsFlaggedWithoutAUrl) {
  EXPECT_EQ(PageScripts::DownloadFlag(true, ""), "_downloadFlag('true','')");
  EXPECT_EQ(PageScripts::DownloadProgress(40), "_downloadProgress(40)");
}

}  // namespace
}  // namespace velmora::shell
