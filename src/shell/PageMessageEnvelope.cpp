#include "shell/PageMessageEnvelope.h"

#include <array>
#include <utility>

#include "backend/RecordError.h"
#include "core/YmConstants.h"

namespace velmora::shell {

std::optional<backend::CommonWebViewResponse> PageMessageEnvelope::Decode(std::string_view text) {
  try {
    return backend::CommonWebViewResponse::FromJson(text);
  } catch (const backend::RecordError&) {
    return std::nullopt;
  }
}

PageMessageEnvelope::Kind PageMessageEnvelope::KindOf(std::string_view type) {
  using Names = core::YmConstants::WebviewCallback;
  static const std::array<std::pair<std::string_view, Kind>, 15> kTable = {{
      {Names::Orientation_Horizontal, Kind::Orientation_Horizontal},
      {Names::Orientation_Vertical, Kind::Orientation_Vertical},
      {Names::UpdateObject, Kind::UpdateObject},
      {Names::UpdateShowUrl, Kind::UpdateShowUrl},
      {Names::SocialShare, Kind::SocialShare},
      {Names::UpdateShowUri, Kind::UpdateShowUri},
      {Names::UpdateDownloadUri, Kind::UpdateDownloadUri},
      {Names::JoinTable, Kind::JoinTable},
      {Names::Close, Kind::Close},
      {Names::Logout, Kind::Logout},
      {Names::Refresh, Kind::Refresh},
      {Names::DocumentReady, Kind::DocumentReady},
      {"CheckAvailability", Kind::CheckAvailability},
      {"ReturnPlayUrl", Kind::ReturnPlayUrl},
      {"DownloadGame", Kind::DownloadGame},
  }};
  for (const auto& [name, kind] : kTable) {
    if (name == type) return kind;
  }
  return Kind::Unknown;
}

bool PageMessageEnvelope::IsGameRequest(Kind kind) {
  return kind == Kind::CheckAvailability || kind == Kind::ReturnPlayUrl ||
         kind == Kind::DownloadGame;
}

}  // namespace velmora::shell
