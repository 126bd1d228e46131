#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace velmora::testing {

// An X display of its own (Xvfb, no window manager) for a test that needs a
// real window. Xvfb picks a free display number and reports it; DISPLAY is
// set to it while the object lives, then restored. Xvfb is ended by its pid.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or "" when Xvfb did not start (Error() says why).
  const std::string& Name() const { return name_; }
  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
  std::optional<std::string> previous_;  // DISPLAY before
};

}  // namespace velmora::testing
