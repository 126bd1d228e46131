#pragma once

#include <string>

#include "engine/Component.h"

namespace velmora::engine {

// A sound the screen can play. There is no audio output behind it: it counts
// the plays and knows whether it is playing, which is what the shell and its
// tests need.
class AudioSource : public Component {
 public:
  AudioSource() = default;
  explicit AudioSource(std::string clip) : clip_(std::move(clip)) {}

  const std::string& Clip() const { return clip_; }
  void SetClip(std::string clip) { clip_ = std::move(clip); }

  // Starts the clip from its beginning.
  void Play();
  void Stop() { playing_ = false; }
  bool IsPlaying() const { return playing_; }
  int PlayCount() const { return playCount_; }

 private:
  std::string clip_;
  bool playing_ = false;
  int playCount_ = 0;
};

}  // namespace velmora::engine
