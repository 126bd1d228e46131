/*
 * Converts one wheel result to and from JSON, reading into a fresh record so that absent members
 * keep their defaults.
 */
#include "backend/RecentWinningData.h"

#include "backend/JsonFields.h"

namespace velmora::backend {

namespace {
constexpr std::string_view kRecord = "RecentWinningData";
using OnNull = JsonFields::OnNull;
}  // namespace

std::string RecentWinningData::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json RecentWinningData::ToJsonValue() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  if (winningNumber) value["winningNumber"] = *winningNumber;
  value["timeStamp"] = timeStamp;
  return value;
}

RecentWinningData RecentWinningData::FromJson(std::string_view text) {
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

RecentWinningData RecentWinningData::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  RecentWinningData record;
  // A text, so "0" and "00" stay distinct. Outside a StrictScope a JSON number here is skipped
  // with the field left empty, and timeStamp is still read.
  fields.Read("winningNumber", record.winningNumber, OnNull::Empty);
  fields.Read("timeStamp", record.timeStamp, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
