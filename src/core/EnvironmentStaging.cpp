/*
 * Supplies base-URL parts for unencrypted access on port 8080, host from ShellSettings.
 */
#include "core/EnvironmentStaging.h"

#include "core/ShellSettings.h"

namespace Velmora::Extra {

EnvironmentStaging::EnvironmentStaging()
    : Environment("http", "ws", ShellSettings::Current().stagingHost, ":8080") {}

}  // namespace Velmora::Extra
