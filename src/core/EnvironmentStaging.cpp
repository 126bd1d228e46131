#include "core/EnvironmentStaging.h"

#include "core/ShellSettings.h"

namespace Velmora::Extra {

EnvironmentStaging::EnvironmentStaging()
    : https("http"), wss("ws"), host(ShellSettings::Current().stagingHost), port(":8080") {}

}  // namespace Velmora::Extra
