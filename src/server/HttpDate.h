#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string_view>

namespace velmora::server {

// A time as HTTP writes it: RFC 1123 in UTC, "Tue, 02 Jan 2024 15:04:05 GMT",
// whatever the local time zone. Kept in place, without allocation.
class HttpDate {
 public:
  HttpDate() = default;
  explicit HttpDate(std::time_t time);

  // Reads the three forms HTTP allows in request headers (RFC 1123, RFC 850
  // and asctime), always as UTC; nothing for any other text.
  static std::optional<std::time_t> Parse(std::string_view text);

  std::string_view Text() const { return {text_.data(), size_}; }
  bool Empty() const { return size_ == 0; }

 private:
  std::array<char, 40> text_{};
  std::size_t size_ = 0;
};

}  // namespace velmora::server
