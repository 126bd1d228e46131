/*
 * Declares an environment whose constructor takes its host from ShellSettings.
 */
#pragma once

#include "core/Environment.h"

namespace Velmora::Extra {

class EnvironmentProduction final : public Environment {
 public:
  EnvironmentProduction();
};

}  // namespace Velmora::Extra
