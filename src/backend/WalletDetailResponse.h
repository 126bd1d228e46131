#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::backend {

// The player's wallet balance as a backend would send it.
class WalletDetailResponse {
 public:
  float walletBalance = 0.0f;

  std::string ToJson() const;
  nlohmann::ordered_json ToJsonValue() const;
  // Throws RecordError (backend/RecordError.h) for text that is not a JSON
  // object or a member of the wrong type; null reads as 0.
  static WalletDetailResponse FromJson(std::string_view text);
  static WalletDetailResponse FromJsonValue(const nlohmann::json& value);
};

}  // namespace velmora::backend
