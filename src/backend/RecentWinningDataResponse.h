#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "backend/RecentWinningData.h"

namespace velmora::backend {

// A list of recent wheel results as a backend would send it.
class RecentWinningDataResponse {
 public:
  std::vector<RecentWinningData> recentWinningData;

  std::string ToJson() const;
  nlohmann::ordered_json ToJsonValue() const;
  // Throws RecordError (backend/RecordError.h) for text that is not a JSON
  // object or a member of the wrong type; null reads as an empty list.
  static RecentWinningDataResponse FromJson(std::string_view text);
  static RecentWinningDataResponse FromJsonValue(const nlohmann::json& value);
};

}  // namespace velmora::backend
