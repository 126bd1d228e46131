#pragma once

#include <string>

namespace velmora::device {

// The system clipboard, reached through the current device services.
class Clipboard {
 public:
  Clipboard() = delete;
  static void Copy(const std::string& text);
};

}  // namespace velmora::device
