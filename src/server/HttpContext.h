#pragma once

#include <cstdint>
#include <string_view>

#include "server/HttpDate.h"

namespace Velmora::Extra {

// One request and the response the server gives it. The handler fills in the
// response; the connection then writes it and streams the body from `file`,
// which it closes in every case.
class HttpContext {
 public:
  // --- request ---
  // The request target exactly as the client sent it, escapes undecoded.
  std::string_view target;

  // --- response ---
  unsigned status = 200;
  // Must outlive the response (the content-type table's texts do).
  std::string_view contentType;
  std::uint64_t contentLength = 0;
  HttpDate date;
  HttpDate lastModified;
  // Open file descriptor of the body, or -1 for an empty body.
  int file = -1;
};

}  // namespace Velmora::Extra
