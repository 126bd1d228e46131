#pragma once

#include <string>
#include <string_view>

namespace velmora::server {

// The path of a request target as the server looks files up by it: the
// percent-escapes a browser writes ("%20", UTF-8 sequences) decoded once.
class UrlPath {
 public:
  // Decodes `escaped` into `decoded` (reused, so a server thread need not
  // allocate per request). False for a malformed escape, a NUL or a result
  // that is not valid UTF-8: such a path names no file.
  static bool Decode(std::string_view escaped, std::string& decoded);
};

}  // namespace velmora::server
