#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Environment.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/ScreenObject.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::core {

// Constants and environment-derived URLs shared by the whole shell.
class ShellConstants {
 public:
  class HostDetails {
   public:
    // The current environment; replaced by InitEnvironment.
    static std::shared_ptr<Environment> environment;
    // Backend base URL, scheme + "://" + host + port; "" until InitEnvironment runs.
    static std::string Host;
    inline static const std::string kBundleFileName =
        std::string(storage::DataDirectoryLayout::kBundleFolder);
    // The package file's name without its ".apk".
    inline static const std::string kPackageFileName =
        std::string(storage::DataDirectoryLayout::kPackage.substr(
            0, storage::DataDirectoryLayout::kPackage.rfind('.')));
    // The versions URL, Host + "/api/v1/versions"; "" until InitEnvironment runs.
    static std::string VersionsUrl;

    // Rebuilds the environment object and both URLs from
    // GameManager.Instance.environment.
    static void InitEnvironment();
  };

  class Api {
   public:
    static std::string VersionsUrl();
  };

  class AssetPaths {
   public:
    inline static const std::string kIndexHtml = "index.html";
  };

  class Message {
   public:
    inline static const std::string kAlertTitle = "Alert";
  };

  class Scene {
   public:
    inline static const std::string Splash = "Splash";
    inline static const std::string Dashboard = "MainDashBoard";

    // Adds the scene `name` beside the loaded ones, after disabling the
    // current input event system and audio listener, then calls `action`.
    // When the scene cannot be loaded, both are enabled again, the failure is
    // logged and `action` is not called. Run it as a routine on one of the
    // caller's components.
    static velmora::engine::Routine LoadSceneAdditively(
        std::string name, velmora::engine::Ref<velmora::engine::ScreenObject> obj,
        std::function<void()> action);
    // Unloads the loaded scene `name`; ends at once when none has that name.
    static velmora::engine::Routine UnloadSceneInBackground(std::string name);
  };

  // The names of the messages the page posts.
  class PageMessageTypes {
   public:
    inline static const std::string UpdateObject = "UpdateObject";
    inline static const std::string UpdateShowUrl = "UpdateShowUrl";
    inline static const std::string SocialShare = "SocialShare";
    inline static const std::string UpdateShowUri = "UpdateShowUri";
    inline static const std::string UpdateDownloadUri = "UpdateDownloadUri";
    inline static const std::string JoinTable = "JoinTable";
    inline static const std::string Close = "Close";
    inline static const std::string Logout = "Logout";
    inline static const std::string Refresh = "Refresh";
    inline static const std::string DocumentReady = "DocumentReady";
    inline static const std::string OrientationHorizontal = "Orientation_Horizontal";
    inline static const std::string OrientationVertical = "Orientation_Vertical";
  };
};

}  // namespace velmora::core
