/*
 * Supplies base-URL parts for unencrypted access on port 8121, host from ShellSettings.
 */
#include "core/EnvironmentDevLive.h"

#include "core/ShellSettings.h"

namespace Velmora::Extra {

EnvironmentDevLive::EnvironmentDevLive()
    : Environment("http", "ws", ShellSettings::Current().devLiveHost, ":8121") {}

}  // namespace Velmora::Extra
