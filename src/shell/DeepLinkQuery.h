#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::shell {

// The query of a deep link as key/value pairs. Pure: no runtime, no device.
class DeepLinkQuery {
 public:
  using Pair = std::pair<std::string, std::string>;

  // The pairs of `url`'s query, in their order, keys and values URL-decoded
  // ("%XX" escapes and "+" for a blank); nullopt when `url` is not an
  // absolute URI (a scheme, then ":"). The query runs from the first "?" to
  // "#" or the end; a piece without "=" is a value without a key (key "").
  static std::optional<DeepLinkQuery> Parse(std::string_view url);

  // "%XX" escapes decoded (a malformed one stays as it is), "+" as a blank.
  static std::string Decode(std::string_view text);

  const std::vector<Pair>& Pairs() const { return pairs_; }
  // The value of the last pair whose key is exactly `key` (letter case counts).
  std::optional<std::string> Value(std::string_view key) const;

 private:
  std::vector<Pair> pairs_;
};

}  // namespace velmora::shell
