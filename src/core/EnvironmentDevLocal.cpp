#include "core/EnvironmentDevLocal.h"

#include "core/ShellSettings.h"

namespace Velmora::Extra {

EnvironmentDevLocal::EnvironmentDevLocal()
    : https("http"), wss("ws"), host(ShellSettings::Current().devLocalHost), port(":4008") {}

}  // namespace Velmora::Extra
