#pragma once

#include "core/Environment.h"

namespace velmora::core {

class EnvironmentDevLive final : public Environment {
 public:
  EnvironmentDevLive();
};

}  // namespace velmora::core
