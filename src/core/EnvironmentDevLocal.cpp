/*
 * Supplies base-URL parts for unencrypted access on port 4008, host from ShellSettings.
 */
#include "core/EnvironmentDevLocal.h"

#include "core/ShellSettings.h"

namespace Velmora::Extra {

EnvironmentDevLocal::EnvironmentDevLocal()
    : Environment("http", "ws", ShellSettings::Current().devLocalHost, ":4008") {}

}  // namespace Velmora::Extra
