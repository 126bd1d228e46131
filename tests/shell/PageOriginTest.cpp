#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/PageOrigin.h"

namespace velmora::shell {
namespace {

TEST(PageOriginTest, OriginsAreComparedInOneForm) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"http://127.0.0.1:8080/build/index.html", "http://127.0.0.1:8080"},
      {"HTTP://LocalHost:8080", "http://localhost:8080"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:443/x", "https://example.com"},
      {"http://user:pw@evil.example:81/", "http://evil.example:81"},
      {"http://127.0.0.1:8080@evil.example/", "http://evil.example"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"about:blank", "null"},
      {"file:///etc/passwd", "null"},
      {"data:text/html,hi", "null"},
      {"", "null"},
      {"http://host:8o/", "null"},
  };
  for (const auto& [url, origin] : table) EXPECT_EQ(PageOrigin::Of(url), origin) << url;
  EXPECT_TRUE(PageOrigin::Same("http://127.0.0.1:5/a", "http://127.0.0.1:5"));
  EXPECT_FALSE(PageOrigin::Same("http://127.0.0.1:5", "http://127.0.0.1:6"));
  EXPECT_FALSE(PageOrigin::Same("about:blank", "about:blank"));
}

}  // namespace
}  // namespace velmora::shell
