#pragma once

#include <string>
#include <string_view>

namespace velmora::shell {

// The origin (scheme://host[:port]) of a URL, in the one form two origins can
// be compared in: scheme and host in lower case, the scheme's default port
// left out. "null" for a URL without a host (about:blank, data:, files) and
// for anything that is not a URL. Pure; any thread.
class PageOrigin {
 public:
  static std::string Of(std::string_view url);
  // Both are the same origin, and not "null".
  static bool Same(std::string_view a, std::string_view b);
};

}  // namespace velmora::shell
