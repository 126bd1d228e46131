#include "shell/PageMessageDecoder.h"

#include <array>
#include <utility>

#include "backend/RecordError.h"
#include "core/ShellConstants.h"

namespace velmora::shell {

std::optional<backend::MessageEnvelope> PageMessageDecoder::Decode(std::string_view text) {
  try {
    return backend::MessageEnvelope::FromJson(text);
  } catch (const backend::RecordError&) {
    return std::nullopt;
  }
}

PageMessageDecoder::Kind PageMessageDecoder::KindOf(std::string_view type) {
  using Names = core::ShellConstants::PageMessageTypes;
  static const std::array<std::pair<std::string_view, Kind>, 15> kTable = {{
      {Names::OrientationHorizontal, Kind::OrientationHorizontal},
      {Names::OrientationVertical, Kind::OrientationVertical},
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

bool PageMessageDecoder::IsGameRequest(Kind kind) {
  return kind == Kind::CheckAvailability || kind == Kind::ReturnPlayUrl ||
         kind == Kind::DownloadGame;
}

}  // namespace velmora::shell
