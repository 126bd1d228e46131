#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::backend {

// The player's access token, handed to the page after each page load.
class AuthToken {
 public:
  std::string accessToken = "";

  std::string ToJson() const;
  nlohmann::ordered_json ToJsonValue() const;
  // Throws RecordError (backend/RecordError.h) for text that is not a JSON
  // object or a member of the wrong type; null reads as "".
  static AuthToken FromJson(std::string_view text);
  static AuthToken FromJsonValue(const nlohmann::json& value);
};

}  // namespace velmora::backend
