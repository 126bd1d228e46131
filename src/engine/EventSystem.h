#pragma once

#include "engine/Component.h"

namespace velmora::engine {

// Routes input to a scene's widgets; a scene that is added beside another
// brings its own, and the shell disables the old one.
class EventSystem : public Component {};

}  // namespace velmora::engine
