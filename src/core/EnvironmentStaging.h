/*
 * Declares an environment that adds no behaviour to its base class.
 */
#pragma once

#include "core/Environment.h"

namespace Velmora::Extra {

class EnvironmentStaging final : public Environment {
 public:
  EnvironmentStaging();
};

}  // namespace Velmora::Extra
