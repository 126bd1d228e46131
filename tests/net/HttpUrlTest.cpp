/*
 * Checks URL validation in its two forms: one returns the problem as text, empty for a usable URL,
 * and the other throws std::invalid_argument with a message naming both the caller and the URL.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "net/HttpUrl.h"

namespace velmora::net {
namespace {

TEST(HttpUrlTest, AcceptsOnlyAbsoluteHttpAndHttpsUrlsWithAHost) {
  struct Case {
    const char* url;
    bool usable;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/build.zip", true},
      {"https://example.invalid/a/b?c=d", true},
      {"HTTPS://Example.invalid/Mixed", true},
      {"", false},
      {"build.zip", false},
      {"/relative/path", false},
      {"ftp://example.invalid/file", false},
      {"file:///etc/passwd", false},
      {"http://", false},
      {"http://exa mple.invalid/", false},
      {"not a url at all", false},
  };
  for (const auto& c : cases) {
    // An accepted bad URL prints nothing after the colon, while a rejected good one prints the
    // reason.
    EXPECT_EQ(HttpUrl::Problem(c.url).empty(), c.usable)
        << c.url << ": " << HttpUrl::Problem(c.url);
  }
}

TEST(HttpUrlTest, RequireNamesTheCallerAndTheUrl) {
  try {
    HttpUrl::Require("ftp://x/y", "DownloadFile");
    // FAIL returns from the test, so the check after the catch block is then not reached.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("DownloadFile"), std::string::npos) << text;
    EXPECT_NE(text.find("ftp://x/y"), std::string::npos) << text;
  }
  EXPECT_NO_THROW(HttpUrl::Require("http://127.0.0.1/", "x"));
}

}  // namespace
}  // namespace velmora::net
