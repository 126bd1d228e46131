/*
 * Compares game records and converts them to and from JSON, with the text forms wrapping the value
 * forms and JsonFields checking what is read.
 */
#include "backend/Game.h"

#include <bit>
#include <cstdint>

#include "backend/JsonFields.h"

namespace velmora::backend {

namespace {
constexpr std::string_view kRecord = "Game";
using OnNull = JsonFields::OnNull;
}  // namespace

bool Game::SamePackage(const Game& other) const {
  // By float equality, 0 and -0 match, while a NaN version matches nothing, itself included.
  return gameType == other.gameType && version == other.version;
}

bool Game::SameRecord(const Game& other) const {
  return std::bit_cast<std::uint32_t>(version) == std::bit_cast<std::uint32_t>(other.version) &&
         gameType == other.gameType && zipUrl == other.zipUrl;
}

std::string Game::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json Game::ToJsonValue() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["gameType"] = gameType;
  // FloatValue makes 1.1f appear as 1.1 instead of 1.100000023841858.
  value["version"] = JsonFields::FloatValue(version);
  value["zipUrl"] = zipUrl;
  return value;
}

Game Game::FromJson(std::string_view text) {
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

Game Game::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  Game record;
  fields.Read("gameType", record.gameType, OnNull::Empty);
  // A number too large for a float throws even outside a StrictScope, where a non-number merely
  // leaves 0.
  fields.Read("version", record.version, OnNull::Empty);
  fields.Read("zipUrl", record.zipUrl, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
