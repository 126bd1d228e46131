/*
 * Decodes first and checks the result afterwards, so the NUL and UTF-8 tests also cover bytes
 * written as escapes.
 */
#include "server/UrlPath.h"

#include "text/PercentCoding.h"
#include "text/Utf8.h"

namespace velmora::server {

bool UrlPath::Decode(std::string_view escaped, std::string& decoded) {
  if (!text::PercentCoding::DecodePath(escaped, decoded)) return false;
  if (decoded.find('\0') != std::string::npos) return false;
  return text::Utf8::IsValid(decoded);
}

}  // namespace velmora::server
