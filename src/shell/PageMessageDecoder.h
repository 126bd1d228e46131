#pragma once

#include <optional>
#include <string_view>

#include "backend/MessageEnvelope.h"

namespace velmora::shell {

// The text a page posts, read as the envelope record, and the message types
// the dispatcher knows in the order it tests them. Pure: no runtime, no page.
class PageMessageDecoder {
 public:
  // The 15 types in dispatch order; Unknown for everything else (letter case counts).
  enum class Kind {
    OrientationHorizontal,
    OrientationVertical,
    UpdateObject,
    UpdateShowUrl,
    SocialShare,
    UpdateShowUri,
    UpdateDownloadUri,
    JoinTable,
    Close,
    Logout,
    Refresh,
    DocumentReady,
    CheckAvailability,
    ReturnPlayUrl,
    DownloadGame,
    Unknown,
  };

  // The envelope in `text`; nullopt when `text` is not the JSON object of one
  // (not JSON, not an object, or a field that is not text). Undeclared keys
  // are ignored; missing ones leave their field "".
  static std::optional<backend::MessageEnvelope> Decode(std::string_view text);
  // The type `type` names, compared exactly.
  static Kind KindOf(std::string_view type);
  // Whether the kind is one of the three game requests.
  static bool IsGameRequest(Kind kind);
};

}  // namespace velmora::shell
