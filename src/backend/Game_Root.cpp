/*
 * Converts its gameList member to and from a JSON object of the same shape, with the text forms
 * wrapping the value forms and JsonFields handling the list and the errors.
 */
#include "backend/Game_Root.h"

#include "backend/JsonFields.h"

namespace velmora::backend {

namespace {
// Passed to both ParseObject and JsonFields, so their errors name the same record.
constexpr std::string_view kRecord = "Game_Root";
using OnNull = JsonFields::OnNull;
}  // namespace

std::string Game_Root::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json Game_Root::ToJsonValue() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["gameList"] = JsonFields::ListValue(gameList);
  return value;
}

Game_Root Game_Root::FromJson(std::string_view text) {
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

Game_Root Game_Root::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  Game_Root record;
  fields.ReadList("gameList", record.gameList, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
