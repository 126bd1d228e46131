#pragma once

#include <string>
#include <string_view>

namespace velmora::net {

// Checks that a text is a well-formed absolute http:// or https:// URL with a host.
class HttpUrl {
 public:
  // Any thread. Returns "" when `url` is usable, otherwise why it is not.
  static std::string Problem(std::string_view url);
  // Any thread. Throws std::invalid_argument naming `who`, the URL and the problem.
  static void Require(std::string_view url, std::string_view who);
};

}  // namespace velmora::net
