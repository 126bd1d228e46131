#include "backend/WalletDetailResponse.h"

#include "backend/JsonFields.h"

namespace velmora::backend {

namespace {
constexpr std::string_view kRecord = "WalletDetailResponse";
using OnNull = JsonFields::OnNull;
}  // namespace

std::string WalletDetailResponse::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json WalletDetailResponse::ToJsonValue() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  // FromJsonValue reads this same key, so the two must change together.
  value["walletBalance"] = JsonFields::FloatValue(walletBalance);
  return value;
}

WalletDetailResponse WalletDetailResponse::FromJson(std::string_view text) {
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

WalletDetailResponse WalletDetailResponse::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  // Filled locally and returned only after the read, so a throw never leaves the caller with a
  // half-filled record.
  WalletDetailResponse record;
  fields.Read("walletBalance", record.walletBalance, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
