#include "core/EnvironmentProduction.h"

#include "core/ShellSettings.h"

namespace Velmora::Extra {

EnvironmentProduction::EnvironmentProduction()
    : https("https"), wss("wss"), host(ShellSettings::Current().productionHost), port("") {}

}  // namespace Velmora::Extra
