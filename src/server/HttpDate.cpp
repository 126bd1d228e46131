#include "server/HttpDate.h"

#include <fmt/format.h>

namespace Velmora::Extra {

namespace {
constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

HttpDate::HttpDate(std::time_t time) {
  std::tm utc{};
  // gmtime_r never consults the local time zone.
  if (gmtime_r(&time, &utc) == nullptr) return;
  const auto result =
      fmt::format_to_n(text_.data(), text_.size(), "{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT",
                       kDays[static_cast<std::size_t>(utc.tm_wday) % 7], utc.tm_mday,
                       kMonths[static_cast<std::size_t>(utc.tm_mon) % 12], utc.tm_year + 1900,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
  size_ = result.size <= text_.size() ? result.size : 0;
}

}  // namespace Velmora::Extra
