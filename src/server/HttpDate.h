#pragma once

#include <array>
#include <ctime>
#include <string_view>

namespace Velmora::Extra {

// A time as HTTP writes it: RFC 1123 in UTC, "Tue, 02 Jan 2024 15:04:05 GMT",
// whatever the local time zone. Kept in place, without allocation.
class HttpDate {
 public:
  HttpDate() = default;
  explicit HttpDate(std::time_t time);

  std::string_view Text() const { return {text_.data(), size_}; }
  bool Empty() const { return size_ == 0; }

 private:
  std::array<char, 40> text_{};
  std::size_t size_ = 0;
};

}  // namespace Velmora::Extra
