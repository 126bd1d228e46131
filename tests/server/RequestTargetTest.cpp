/*
 * Checks how RequestTarget splits a request target into path and authority, and how it builds the
 * location that adds a final slash to a path.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/RequestTarget.h"

namespace velmora::server {
namespace {

TEST(RequestTargetTest, PathAndAuthorityOfEveryFormOfTarget) {
  struct Case {
    std::string target;
    std::string path;
    std::string authority;
  };
  // The path loses its query and fragment but keeps its percent escapes, so %20 stays as it is. A
  // target starting with // is a path without authority, and an absolute one without a path gets a
  // single slash.
  const Case kCases[] = {
      {"/build/app.js", "/build/app.js", ""},
      {"/a%20b.svg?v=2#top", "/a%20b.svg", ""},
      {"/#only-fragment", "/", ""},
      {"/?", "/", ""},
      {"//host/x", "//host/x", ""},
      // The absolute form names its host; its path is what is looked up.
      {"http://127.0.0.1:8080/build/?v=1", "/build/", "127.0.0.1:8080"},
      {"http://localhost", "/", "localhost"},
      {"http://localhost?q", "/", "localhost"},
      {"https://[::1]:81/x#f", "/x", "[::1]:81"},
      // Neither form: returned as it is, and names no file.
      {"*", "*", ""},
      {"build/app.js", "build/app.js", ""},
      {"", "", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(RequestTarget::Path(c.target), c.path) << c.target;
    EXPECT_EQ(RequestTarget::Authority(c.target), c.authority) << c.target;
  }
}

TEST(RequestTargetTest, SlashedLocationKeepsTheQueryAndNeverNamesAnotherHost) {
  struct Case {
    std::string path;
    std::string target;
    std::string location;
  };
  const Case kCases[] = {
      {"/build", "/build", "/build/"},
      {"/build", "/build?v=2&x", "/build/?v=2&x"},
      {"/build", "/build?v=2#frag", "/build/?v=2"},
      {"//attacker.example", "//attacker.example", "/attacker.example/"},
      {"/\\attacker.example", "/\\attacker.example", "/attacker.example/"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(RequestTarget::SlashedLocation(c.path, c.target), c.location) << c.target;
  }
}

}  // namespace
}  // namespace velmora::server
