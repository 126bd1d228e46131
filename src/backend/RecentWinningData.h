#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::backend {

// One result of a wheel game, shown in the recent results list.
class RecentWinningData {
 public:
  // "0", "00" or "1" to "36"; empty until set. Left out of the JSON text
  // while empty.
  std::optional<std::string> winningNumber;
  double timeStamp = 0.0;  // milliseconds since 1970-01-01 00:00 UTC

  std::string ToJson() const;
  nlohmann::ordered_json ToJsonValue() const;
  // Throws RecordError (backend/RecordError.h) for text that is not a JSON
  // object or a member of the wrong type; null reads as empty or 0.
  static RecentWinningData FromJson(std::string_view text);
  static RecentWinningData FromJsonValue(const nlohmann::json& value);
};

}  // namespace velmora::backend
