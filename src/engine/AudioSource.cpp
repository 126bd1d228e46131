/*
 * Counts each Play() call, even one made while already playing.
 */
#include "engine/AudioSource.h"

namespace velmora::engine {

void AudioSource::Play() {
  ++playCount_;
  playing_ = true;
}

}  // namespace velmora::engine
