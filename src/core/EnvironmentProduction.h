#pragma once

#include "core/Environment.h"

namespace velmora::core {

class EnvironmentProduction final : public Environment {
 public:
  EnvironmentProduction();
};

}  // namespace velmora::core
