#pragma once

namespace velmora::engine {

// The shell's three orientation presets, applied to the current runtime's
// settings: each fixes an orientation, then lets the screen rotate among the
// allowed ones. Checks it runs on the main thread.
class OrientationPresets {
 public:
  OrientationPresets() = delete;
  static void SetLandscape();
  static void SetPortrait();
  // Every orientation allowed; the current one is kept.
  static void SetAny();
};

}  // namespace velmora::engine
