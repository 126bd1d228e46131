/*
 * Converts the game list to and from a JSON object whose one member is gameList; the text forms
 * wrap the value forms, and JsonFields handles the list and the errors.
 */
#include "backend/GameList.h"

#include "backend/JsonFields.h"

namespace velmora::backend {

namespace {
// Errors raised while reading a GameList carry this record name.
constexpr std::string_view kRecord = "Game_Root";
using OnNull = JsonFields::OnNull;
}  // namespace

std::string GameList::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json GameList::ToJsonValue() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["gameList"] = JsonFields::ListValue(gameList);
  return value;
}

GameList GameList::FromJson(std::string_view text) {
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

GameList GameList::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  GameList record;
  fields.ReadList("gameList", record.gameList, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
