#pragma once

#include "core/Environment.h"

namespace velmora::core {

class EnvironmentStaging final : public Environment {
 public:
  EnvironmentStaging();
};

}  // namespace velmora::core
