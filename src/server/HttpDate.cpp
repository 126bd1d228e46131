/*
 * Turns a time into HTTP date text and reads such text back. Formatting happens once, in the
 * constructor, into the object's own array. Parsing tries three layouts in turn, each a chain of
 * Reader calls that stops at the first mismatch; the layout that matches to the end hands its
 * fields to ToTime for the range check and the conversion.
 */
#include "server/HttpDate.h"

#include <fmt/format.h>

namespace velmora::server {

namespace {
constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kLongDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};

// A cursor over the text that each reader advances only on a match.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool Done() const { return text_.empty(); }
  bool Literal(std::string_view literal) {
    if (!text_.starts_with(literal)) return false;
    text_.remove_prefix(literal.size());
    return true;
  }
  // Exactly `digits` digits, or with `leadingSpace` a space for the first one.
  bool Number(int digits, int& value, bool leadingSpace = false) {
    if (text_.size() < static_cast<std::size_t>(digits)) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = text_[static_cast<std::size_t>(i)];
      // The space counts as a zero digit: " 6" gives 6, and the width stays two.
      if (i == 0 && leadingSpace && c == ' ') continue;
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(static_cast<std::size_t>(digits));
    return true;
  }
  template <std::size_t N>
  bool OneOf(const std::array<std::string_view, N>& names, int& index) {
    for (std::size_t i = 0; i < N; ++i) {
      // The first name that is a prefix wins: "Sunday" matches "Sun" in kDays, and the ", "
      // expected next then fails, which leaves the text to the long form.
      if (Literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  bool Time(std::tm& tm) {
    return Number(2, tm.tm_hour) && Literal(":") && Number(2, tm.tm_min) && Literal(":") &&
           Number(2, tm.tm_sec);
  }

 private:
  std::string_view text_;
};

std::optional<std::time_t> ToTime(std::tm& tm) {
  // Number yields no negative values, so only the day needs a lower bound. timegm carries second
  // 60 into the next minute, and a day past the month's end into the next month: 31 Feb 2023
  // becomes 3 March.
  if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  return ::timegm(&tm);
}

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
  // result.size is the untruncated length, so a text that did not fit leaves the date empty rather
  // than cut short.
  size_ = result.size <= text_.size() ? result.size : 0;
}

std::optional<std::time_t> HttpDate::Parse(std::string_view text) {
  int day = 0;
  int year = 0;
  {
    // Sun, 06 Nov 1994 08:49:37 GMT
    std::tm tm{};
    // Each form starts with a fresh tm and Reader, since a failed attempt may have consumed text
    // and filled fields. The weekday must be a known name but is not compared with the date.
    Reader r(text);
    if (r.OneOf(kDays, day) && r.Literal(", ") && r.Number(2, tm.tm_mday) && r.Literal(" ") &&
        r.OneOf(kMonths, tm.tm_mon) && r.Literal(" ") && r.Number(4, year) && r.Literal(" ") &&
        r.Time(tm) && r.Literal(" GMT") && r.Done()) {
      tm.tm_year = year - 1900;
      return ToTime(tm);
    }
  }
  {
    // Sunday, 06-Nov-94 08:49:37 GMT; two-digit years are taken as 1970-2069.
    std::tm tm{};
    Reader r(text);
    if (r.OneOf(kLongDays, day) && r.Literal(", ") && r.Number(2, tm.tm_mday) && r.Literal("-") &&
        r.OneOf(kMonths, tm.tm_mon) && r.Literal("-") && r.Number(2, year) && r.Literal(" ") &&
        r.Time(tm) && r.Literal(" GMT") && r.Done()) {
      // tm_year counts from 1900: 94 stays 94, while 69 becomes 169, which is 2069.
      tm.tm_year = year < 70 ? year + 100 : year;
      return ToTime(tm);
    }
  }
  {
    // Sun Nov  6 08:49:37 1994
    std::tm tm{};
    Reader r(text);
    if (r.OneOf(kDays, day) && r.Literal(" ") && r.OneOf(kMonths, tm.tm_mon) && r.Literal(" ") &&
        r.Number(2, tm.tm_mday, true) && r.Literal(" ") && r.Time(tm) && r.Literal(" ") &&
        r.Number(4, year) && r.Done()) {
      tm.tm_year = year - 1900;
      return ToTime(tm);
    }
  }
  return std::nullopt;
}

}  // namespace velmora::server
