/*
 * Declares an environment whose constructor supplies all four base-URL parts.
 */
#pragma once

#include "core/Environment.h"

namespace Velmora::Extra {

class EnvironmentDevLive final : public Environment {
 public:
  EnvironmentDevLive();
};

}  // namespace Velmora::Extra
