#include "update/VersionManager.h"

#include <cctype>

#include "backend/JsonFields.h"
#include "backend/RecordError.h"
#include "text/Ascii.h"

namespace velmora::update {

namespace {

constexpr std::string_view kRoot = "VersionManager.Root";
constexpr std::string_view kPacket = "VersionManager.ResponsePacket";

bool IsBlankText(std::string_view text) {
  for (char c : text) {
    if (!text::Ascii::IsSpace(c)) return false;
  }
  return true;
}

}  // namespace

velmora::engine::Ref<VersionManager> VersionManager::Instance;

// A component created later replaces the earlier one here.
void VersionManager::OnCreated() { Instance = this; }

VersionManager::ResponsePacket VersionManager::ResponsePacket::FromJsonValue(
    const nlohmann::json& value) {
  if (!value.is_object()) {
    throw backend::RecordError(std::string(kPacket), "",
                               std::string("expected a JSON object, found ") + value.type_name());
  }
  // Backends write versions such as 1.5 as numbers as often as texts.
  nlohmann::json object = value;
  for (auto& [name, member] : object.items()) {
    if (member.is_number()) member = member.dump();
  }
  const backend::JsonFields fields(object, kPacket);
  ResponsePacket packet;
  fields.Read("versionCode", packet.versionCode, backend::JsonFields::OnNull::Empty);
  fields.Read("apkVersionCode", packet.apkVersionCode, backend::JsonFields::OnNull::Empty);
  fields.Read("newApkUrl", packet.newApkUrl, backend::JsonFields::OnNull::Empty);
  fields.Read("newZipUrl", packet.newZipUrl, backend::JsonFields::OnNull::Empty);
  fields.Read("newManifestUrl", packet.newManifestUrl, backend::JsonFields::OnNull::Empty);
  fields.Read("newManifestSha256", packet.newManifestSha256, backend::JsonFields::OnNull::Empty);
  fields.Read("host", packet.host, backend::JsonFields::OnNull::Empty);
  fields.Read("newZipSha256", packet.newZipSha256, backend::JsonFields::OnNull::Empty);
  fields.Read("apkSha256", packet.apkSha256, backend::JsonFields::OnNull::Empty);
  return packet;
}

VersionManager::Root VersionManager::Root::FromJsonValue(const nlohmann::json& value) {
  const backend::JsonFields fields(value, kRoot);
  Root root;
  fields.Read("errorCode", root.errorCode, backend::JsonFields::OnNull::Empty);
  fields.Read("success", root.success, backend::JsonFields::OnNull::Empty);
  fields.Read("message", root.message, backend::JsonFields::OnNull::Empty);
  fields.ReadRecord("responsePacket", root.responsePacket, backend::JsonFields::OnNull::Empty);
  return root;
}

std::optional<VersionManager::Root> VersionManager::Root::Parse(std::string_view body) {
  if (IsBlankText(body)) return std::nullopt;
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& error) {
    throw backend::RecordError(std::string(kRoot), "",
                               std::string("not a JSON text: ") + error.what());
  }
  if (value.is_null()) return std::nullopt;
  return FromJsonValue(value);
}

}  // namespace velmora::update
