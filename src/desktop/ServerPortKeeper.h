#pragma once

#include "engine/Component.h"

namespace velmora::desktop {

// Records the port the dashboard's server got (ServerPortFile), right after
// the server is created on the same object. It runs in its hooks, on the main thread (the runtime
// checks it).
class ServerPortKeeper : public velmora::engine::Component {
 protected:
  void OnCreated() override;
};

}  // namespace velmora::desktop
