/*
 * Picks the validators and the range out of an answer's header lines. Read stores what each line
 * brings, a repeated header replacing the earlier value, and Validator chooses between the stored
 * values only when asked, so the order of the headers does not matter.
 */
#include "net/ResumeHeaders.h"

#include <charconv>

#include "text/Ascii.h"

namespace velmora::net {

namespace {

// The value of `line` when it is the header `name` (with its colon), else nullopt.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view name) {
  if (!text::Ascii::StartsWithIgnoringCase(line, name)) return std::nullopt;
  return text::Ascii::Trim(line.substr(name.size()));
}

// Takes digits only, up to the end of the text: "12x", "-1", "" and values beyond 64 bits give
// nullopt.
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void ResumeHeaders::Read(std::string_view line) {
  // Without this reset, a redirect's ETag or range would pass for the final answer's.
  if (line.starts_with("HTTP/")) {
    *this = ResumeHeaders();
    return;
  }
  if (auto etag = ValueOf(line, "etag:")) {
    etag_ = std::string(*etag);
  } else if (auto modified = ValueOf(line, "last-modified:")) {
    lastModified_ = std::string(*modified);
  } else if (auto range = ValueOf(line, "content-range:")) {
    range_ = ParseContentRange(*range);
  }
}

std::string ResumeHeaders::Validator() const {
  if (!etag_.empty() && !etag_.starts_with("W/")) return etag_;
  return lastModified_;
}

std::optional<ResumeHeaders::Range> ResumeHeaders::ParseContentRange(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!text::Ascii::StartsWithIgnoringCase(value, kUnit)) return std::nullopt;
  value = text::Ascii::Trim(value.substr(kUnit.size()));
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  // A slash before the dash would make the length `slash - dash - 1` below wrap around.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  // For "5-9/10" the dash is at 1 and the slash at 3, giving "5", "9" and "10".
  const auto first = Number(value.substr(0, dash));
  const auto last = Number(value.substr(dash + 1, slash - dash - 1));
  const std::string_view totalText = value.substr(slash + 1);
  if (!first || !last || *last < *first) return std::nullopt;
  Range range{*first, *last, std::nullopt};
  if (totalText != "*") {
    range.total = Number(totalText);
    // `last` is inclusive and counts from 0, so "5-9/9" is refused: byte 9 needs a total of at
    // least 10.
    if (!range.total || *range.total <= *last) return std::nullopt;
  }
  return range;
}

}  // namespace velmora::net
