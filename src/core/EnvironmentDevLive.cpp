#include "core/EnvironmentDevLive.h"

#include "core/ShellSettings.h"

namespace velmora::core {

EnvironmentDevLive::EnvironmentDevLive()
    : Environment("http", "ws", ShellSettings::Current().devLiveHost, ":8121") {}

}  // namespace velmora::core
