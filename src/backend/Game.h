#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::backend {

// One game package: installed under {data}/{gameType}/{version}.
class Game {
 public:
  std::string gameType = "";
  float version = 0.0f;
  std::string zipUrl = "";

  // The same installed package: byte-equal `gameType` (letter case counts)
  // and float-equal `version`; `zipUrl` plays no part.
  bool SamePackage(const Game& other) const;
  // Every member the same, the version bit for bit (so 0 and -0 differ, and
  // a NaN equals the same NaN): a copy of `other` would change nothing.
  bool SameRecord(const Game& other) const;

  std::string ToJson() const;
  nlohmann::ordered_json ToJsonValue() const;
  // Throws RecordError (backend/RecordError.h) for text that is not a JSON
  // object or a member of the wrong type; null reads as "" or 0.
  static Game FromJson(std::string_view text);
  static Game FromJsonValue(const nlohmann::json& value);
};

}  // namespace velmora::backend
