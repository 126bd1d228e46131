#include "core/EnvironmentProduction.h"

#include "core/ShellSettings.h"

namespace velmora::core {

EnvironmentProduction::EnvironmentProduction()
    : Environment("https", "wss", ShellSettings::Current().productionHost, "") {}

}  // namespace velmora::core
