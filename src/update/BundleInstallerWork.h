#pragma once

#include <filesystem>
#include <memory>

#include "archive/BackgroundUnpack.h"
#include "engine/Runtime.h"

namespace velmora::update {

// The web-bundle installer's work folder while it is used beside the frames:
// a staging being unpacked or flushed on an unpack thread, or a finished
// installation's leftovers being removed there. While a hold lasts, every
// installer of the process leaves the folder alone (BundleInstaller::Recover
// fails as over an unfinished installation). Main thread.
class BundleInstallerWork {
 public:
  using Hold = std::shared_ptr<char>;

  BundleInstallerWork() = delete;

  // A hold on the work folder, until the last copy of it ends.
  static Hold Take();
  static bool InUse();
  // Removes `work` on `worker`'s thread under a hold, or here when that
  // thread cannot take it. Failures are logged.
  static void RemoveBeside(archive::BackgroundUnpack& worker, engine::Runtime& runtime,
                           const std::filesystem::path& work);
};

}  // namespace velmora::update
