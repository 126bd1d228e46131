/*
 * Supplies the encrypted schemes and no port, so the scheme's default applies.
 */
#include "core/EnvironmentProduction.h"

#include "core/ShellSettings.h"

namespace Velmora::Extra {

EnvironmentProduction::EnvironmentProduction()
    : Environment("https", "wss", ShellSettings::Current().productionHost, "") {}

}  // namespace Velmora::Extra
