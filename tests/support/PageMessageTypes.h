#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

// The fifteen message types the page may post, in the order the page host
// tests them.
inline const std::vector<std::string>& PageMessageTypes() {
  static const std::vector<std::string> kTypes = {
      "Orientation_Horizontal",
      "Orientation_Vertical",
      "UpdateObject",
      "UpdateShowUrl",
      "SocialShare",
      "UpdateShowUri",
      "UpdateDownloadUri",
      "JoinTable",
      "Close",
      "Logout",
      "Refresh",
      "DocumentReady",
      "CheckAvailability",
      "ReturnPlayUrl",
      "DownloadGame",
  };
  return kTypes;
}

}  // namespace velmora::testing
