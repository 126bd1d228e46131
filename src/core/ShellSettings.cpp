#include "core/ShellSettings.h"

#include "core/BuildSettings.h"

namespace velmora::core {

ShellSettings ShellSettings::FromBuild() {
  ShellSettings settings;
  settings.environment = BuildSettings::kEnvironment;
  settings.devLocalHost = BuildSettings::kHostDevLocal;
  settings.devLiveHost = BuildSettings::kHostDevLive;
  settings.stagingHost = BuildSettings::kHostStaging;
  settings.productionHost = BuildSettings::kHostProduction;
  settings.devPageHost = BuildSettings::kDevPageHost;
  settings.isDebug = BuildSettings::kIsDebug;
  settings.loadIsDirect = BuildSettings::kLoadIsDirect;
  settings.attributionDevKey = BuildSettings::kAttributionDevKey;
  settings.attributionAppId = BuildSettings::kAttributionAppId;
  settings.appVersion = BuildSettings::kAppVersion;
  return settings;
}

ShellSettings& ShellSettings::Current() {
  // Built on the first call and kept until exit. Callers get a reference, so an override written
  // through it is seen by later readers, but not by objects that have already copied a value.
  static ShellSettings settings = FromBuild();
  return settings;
}

}  // namespace velmora::core
