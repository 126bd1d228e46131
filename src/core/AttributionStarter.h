#pragma once

#include <string>

#include "engine/Component.h"

namespace velmora::core {

// Starts the install-attribution SDK at launch.
class AttributionStarter : public velmora::engine::Component {
 public:
  std::string devKey;  // the SDK's developer key: a secret, never logged
  std::string appId;

  // Logs the status of each request the SDK makes, through the SDK's own log.
  void OnRequestResponse(int statusCode);

 protected:
  void OnFirstFrame() override;
};

}  // namespace velmora::core
