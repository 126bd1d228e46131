#include "core/EnvironmentDevLocal.h"

#include "core/ShellSettings.h"

namespace velmora::core {

EnvironmentDevLocal::EnvironmentDevLocal()
    : Environment("http", "ws", ShellSettings::Current().devLocalHost, ":4008") {}

}  // namespace velmora::core
