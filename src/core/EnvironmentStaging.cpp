#include "core/EnvironmentStaging.h"

#include "core/ShellSettings.h"

namespace velmora::core {

EnvironmentStaging::EnvironmentStaging()
    : Environment("http", "ws", ShellSettings::Current().stagingHost, ":8080") {}

}  // namespace velmora::core
