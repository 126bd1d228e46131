#include "core/EnvironmentDevLive.h"

#include "core/ShellSettings.h"

namespace Velmora::Extra {

EnvironmentDevLive::EnvironmentDevLive()
    : https("http"), wss("ws"), host(ShellSettings::Current().devLiveHost), port(":8121") {}

}  // namespace Velmora::Extra
