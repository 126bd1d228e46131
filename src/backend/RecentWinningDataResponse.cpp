/*
 * Converts a list of wheel results to and from JSON, leaving each item to RecentWinningData; an
 * empty list is still written, as [].
 */
#include "backend/RecentWinningDataResponse.h"

#include "backend/JsonFields.h"

namespace velmora::backend {

namespace {
constexpr std::string_view kRecord = "RecentWinningDataResponse";
using OnNull = JsonFields::OnNull;
}  // namespace

std::string RecentWinningDataResponse::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json RecentWinningDataResponse::ToJsonValue() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["recentWinningData"] = JsonFields::ListValue(recentWinningData);
  return value;
}

RecentWinningDataResponse RecentWinningDataResponse::FromJson(std::string_view text) {
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

RecentWinningDataResponse RecentWinningDataResponse::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  RecentWinningDataResponse record;
  // Items that are not objects are skipped outside a StrictScope: an object, 5 and an object give
  // two results. An item's RecordError gets a path starting recentWinningData[i].
  fields.ReadList("recentWinningData", record.recentWinningData, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
