/*
 * Declares an environment that differs from its siblings by constructor values.
 */
#pragma once

#include "core/Environment.h"

namespace Velmora::Extra {

class EnvironmentDevLocal final : public Environment {
 public:
  EnvironmentDevLocal();
};

}  // namespace Velmora::Extra
