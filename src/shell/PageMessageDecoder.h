#pragma once

#include <optional>
#include <string_view>

#include "backend/MessageEnvelope.h"

namespace velmora::shell {

// The text a page posts, read as the envelope record. Pure; any thread.
class PageMessageDecoder {
 public:
  // The envelope in `text`; nullopt when `text` is not the JSON object of one
  // (not JSON, not an object, or a field that is not text). Undeclared keys
  // are ignored; missing ones leave their field "".
  static std::optional<backend::MessageEnvelope> Decode(std::string_view text);
};

}  // namespace velmora::shell
