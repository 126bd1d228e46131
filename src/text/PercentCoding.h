#pragma once

#include <string>
#include <string_view>

namespace velmora::text {

// Percent coding of URL parts ("%XX", one escape per byte). Letters, digits
// and the other classes are ASCII's, whatever the process's locale says.
// Pure; safe from any thread.
class PercentCoding {
 public:
  PercentCoding() = delete;

  // Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) escaped, in
  // upper-case hex: the text can stand as one path segment.
  static std::string EncodeSegment(std::string_view segment);
  // As EncodeSegment, with "/" kept: a whole path.
  static std::string EncodePath(std::string_view path);

  // A query piece as a form writes it: "+" is a blank, "%XX" a byte, and
  // anything else, a malformed escape included, stays as it is.
  static std::string DecodeForm(std::string_view text);

  // A path as a browser writes it: "%XX" is a byte, "+" stays a plus. Writes
  // into `decoded` (cleared first, so a caller may reuse one buffer) and
  // returns false at the first malformed escape, leaving `decoded` partial.
  static bool DecodePath(std::string_view escaped, std::string& decoded);
};

}  // namespace velmora::text
