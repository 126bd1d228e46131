/*
 * Splits each Content-Length value at its commas and compares every piece with the length seen
 * before it; a status line clears both that length and the conflict.
 */
#include "net/ContentLengthHeaders.h"

#include <cctype>
#include <charconv>

#include "text/Ascii.h"

namespace velmora::net {

void ContentLengthHeaders::Read(std::string_view line) {
  if (line.starts_with("HTTP/")) {  // a new answer (after a redirect, say)
    length_.reset();
    conflict_ = false;
    return;
  }
  constexpr std::string_view kName = "content-length:";
  if (!text::Ascii::StartsWithIgnoringCase(line, kName)) return;
  std::string_view values = line.substr(kName.size());
  while (true) {
    const auto comma = values.find(',');
    const std::string_view value = text::Ascii::Trim(values.substr(0, comma));
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The number must fill the whole trimmed piece, so an empty one, 12x or an overflow conflicts.
    // A list of 5, 5 passes; 5, 6 does not.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        (length_ && *length_ != length)) {
      conflict_ = true;
    }
    length_ = length;
    if (comma == std::string_view::npos) break;
    values = values.substr(comma + 1);
  }
}

}  // namespace velmora::net
