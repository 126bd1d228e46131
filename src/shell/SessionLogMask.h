#pragma once

#include <string>
#include <string_view>

namespace velmora::shell {

// A text that may carry the player's session, made fit for the diagnostic
// log: the values of "accessToken", "jwtAccessToken" and "secretKey" are
// replaced by "***" wherever they sit, also inside JSON that travels as a
// string value (the session inside a page message's envelope). Text that is
// not JSON is not shown at all, since its secrets cannot be found in it.
// Pure; any thread.
class SessionLogMask {
 public:
  static std::string Mask(std::string_view text);
  // Free text (a page's console line, a request) with the value of every
  // "accessToken": ..., "jwtAccessToken": ... or "secretKey": ... pair in it
  // replaced by "***", also where the pair sits escaped inside a JSON string.
  // The rest of the text stays as it is. A value that does not end masks the
  // rest of the text.
  static std::string MaskInText(std::string_view text);

  inline static const std::string kMasked = "***";
};

}  // namespace velmora::shell
