#pragma once

#include <string>

namespace velmora::backend {

// A blocking GET of a text on the calling thread (any thread).
class TextRequest {
 public:
  TextRequest() = delete;
  // Always logs `url`. The body as UTF-8 text: a UTF-8 byte-order mark is
  // dropped, a UTF-16 one converts the text. Throws std::runtime_error for a
  // failed request or an error status.
  static std::string Get(const std::string& url);
};

}  // namespace velmora::backend
