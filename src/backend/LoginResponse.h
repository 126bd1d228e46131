#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/AuthToken.h"

namespace velmora::backend {

// The logged-in player's data as the page posts it. The shell reads only
// `sound`, `addCashTxnId` and `authToken`; the other serialised fields are
// carried through a parse and a re-serialisation unchanged.
class LoginResponse {
 public:
  std::int64_t lastModifiedAtTimeStamp = 0;
  bool sound = false;
  bool music = false;
  bool vibration = false;
  bool mobileVerified = false;
  std::string playerId = "";
  std::string countryCode = "";
  std::string mobileNumber = "";
  std::string userName = "";
  std::string nickName = "";
  std::string profileImgUrl = "";
  std::string secretKey = "";
  std::string kycVerificationStatus = "";
  std::string referralCode = "";
  std::string addCashTxnId = "";
  std::string tokenColor = "";
  std::string jwtAccessToken = "";
  // Never read from or written to JSON: they stay "" whatever the text holds.
  std::string levelScore = "";
  std::string countryTitle = "";
  std::string nameOnPanCard = "";
  std::string gender = "";
  std::string fullName = "";
  // Empty when the text has no token (or null); an empty token is left out
  // of the JSON text, so a parse of the output is empty again.
  std::optional<AuthToken> authToken;

  std::string ToJson() const;
  nlohmann::ordered_json ToJsonValue() const;
  // Throws RecordError (backend/RecordError.h) for text that is not a JSON
  // object or a member of the wrong type; null reads as ""/false/0/empty.
  static LoginResponse FromJson(std::string_view text);
  static LoginResponse FromJsonValue(const nlohmann::json& value);
};

}  // namespace velmora::backend
