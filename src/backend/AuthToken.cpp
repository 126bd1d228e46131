/*
 * Converts the one-member token record to and from JSON: the text forms wrap the value forms, and
 * JsonFields does the parsing, type checks and error reports.
 */
#include "backend/AuthToken.h"

#include "backend/JsonFields.h"

namespace velmora::backend {

namespace {
constexpr std::string_view kRecord = "AuthToken";
using OnNull = JsonFields::OnNull;
}  // namespace

std::string AuthToken::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json AuthToken::ToJsonValue() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["accessToken"] = accessToken;
  return value;
}

AuthToken AuthToken::FromJson(std::string_view text) {
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

AuthToken AuthToken::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  AuthToken record;
  // A value of another type throws only inside a StrictScope; elsewhere accessToken stays "".
  fields.Read("accessToken", record.accessToken, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
