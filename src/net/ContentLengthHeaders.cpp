#include "net/ContentLengthHeaders.h"

#include <cctype>
#include <charconv>

#include "text/Ascii.h"

namespace velmora::net {

namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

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
    const std::string_view value = Trim(values.substr(0, comma));
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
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
