#pragma once

#include "engine/Component.h"

namespace velmora::engine {

// The ears of a scene: audio sources are heard through the one active listener.
class AudioListener : public Component {};

}  // namespace velmora::engine
