#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::webview {

// The shell's native screens drawn over whatever document the window shows,
// by a script run in the shell's isolated world (the DOM is shared, the
// page's script objects are not). `state` is
//   {"screens": [{"title", "message", "percent" (-1 = no bar),
//                 "buttons": [{"caption", "command"}]}],
//    "lines": ["..."]}
// and nothing shown removes the overlay. Every text is set as textContent.
// A button reports "press <command>" through the shell binding, for clicks
// the browser itself produced only (isTrusted), so a page script cannot
// press it.
class NativeOverlay {
 public:
  static constexpr const char* kElementId = "velmora-native-screens";

  static std::string Script(const nlohmann::json& state);
};

}  // namespace velmora::webview
