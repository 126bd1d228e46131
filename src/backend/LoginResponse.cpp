/*
 * Turns a login record into JSON text and back. Text is parsed to an object whose members are read
 * one by one into a fresh record; writing builds an object and dumps it. The two member lists are
 * separate, so a field added to one must be added to the other to survive a round trip.
 */
#include "backend/LoginResponse.h"

#include "backend/JsonFields.h"

namespace velmora::backend {

namespace {
// Names this record in errors and warnings, as in: LoginResponse, member
// "lastModifiedAtTimeStamp", followed by the detail.
constexpr std::string_view kRecord = "LoginResponse";
using OnNull = JsonFields::OnNull;
}  // namespace

std::string LoginResponse::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json LoginResponse::ToJsonValue() const {
  // An ordered object keeps insertion order, so the assignments below fix the order of the members
  // in the text.
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["lastModifiedAtTimeStamp"] = lastModifiedAtTimeStamp;
  value["sound"] = sound;
  value["music"] = music;
  value["vibration"] = vibration;
  value["mobileVerified"] = mobileVerified;
  value["playerId"] = playerId;
  value["countryCode"] = countryCode;
  value["mobileNumber"] = mobileNumber;
  value["userName"] = userName;
  value["nickName"] = nickName;
  value["profileImgUrl"] = profileImgUrl;
  value["secretKey"] = secretKey;
  value["kycVerificationStatus"] = kycVerificationStatus;
  value["referralCode"] = referralCode;
  value["addCashTxnId"] = addCashTxnId;
  value["tokenColor"] = tokenColor;
  value["jwtAccessToken"] = jwtAccessToken;
  if (authToken) value["authToken"] = authToken->ToJsonValue();
  return value;
}

LoginResponse LoginResponse::FromJson(std::string_view text) {
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

LoginResponse LoginResponse::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  // The record starts from its defaults, so a missing member and a null one end the same: sound is
  // false either way.
  LoginResponse record;
  fields.Read("lastModifiedAtTimeStamp", record.lastModifiedAtTimeStamp, OnNull::Empty);
  fields.Read("sound", record.sound, OnNull::Empty);
  fields.Read("music", record.music, OnNull::Empty);
  fields.Read("vibration", record.vibration, OnNull::Empty);
  fields.Read("mobileVerified", record.mobileVerified, OnNull::Empty);
  fields.Read("playerId", record.playerId, OnNull::Empty);
  fields.Read("countryCode", record.countryCode, OnNull::Empty);
  fields.Read("mobileNumber", record.mobileNumber, OnNull::Empty);
  fields.Read("userName", record.userName, OnNull::Empty);
  fields.Read("nickName", record.nickName, OnNull::Empty);
  fields.Read("profileImgUrl", record.profileImgUrl, OnNull::Empty);
  fields.Read("secretKey", record.secretKey, OnNull::Empty);
  fields.Read("kycVerificationStatus", record.kycVerificationStatus, OnNull::Empty);
  fields.Read("referralCode", record.referralCode, OnNull::Empty);
  fields.Read("addCashTxnId", record.addCashTxnId, OnNull::Empty);
  fields.Read("tokenColor", record.tokenColor, OnNull::Empty);
  fields.Read("jwtAccessToken", record.jwtAccessToken, OnNull::Empty);
  // A RecordError from inside the token is rethrown with authToken at the front of its path.
  fields.ReadRecord("authToken", record.authToken, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
