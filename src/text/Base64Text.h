#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::text {

// Bare Base64 text (standard alphabet, "=" padding, no "data:" prefix) as
// bytes. Blanks and line breaks between the characters are skipped; anything
// else that is not Base64 makes the whole text invalid. Pure.
class Base64Text {
 public:
  static std::optional<std::string> Decode(std::string_view text);
};

}  // namespace velmora::text
