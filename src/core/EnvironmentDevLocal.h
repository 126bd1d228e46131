#pragma once

#include "core/Environment.h"

namespace velmora::core {

class EnvironmentDevLocal final : public Environment {
 public:
  EnvironmentDevLocal();
};

}  // namespace velmora::core
