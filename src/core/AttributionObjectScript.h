#pragma once

#include <string>

#include "engine/Component.h"

namespace velmora::core {

// Starts the install-attribution SDK at launch.
class AttributionObjectScript : public velmora::engine::Component {
 public:
  std::string devKey;  // the SDK's developer key: a secret, never logged
  std::string appID;

  // Logs the status of each request the SDK makes, through the SDK's own log.
  void onRequestResponse(int statusCode);

 protected:
  void OnFirstFrame() override;
};

}  // namespace velmora::core
