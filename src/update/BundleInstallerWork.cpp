/*
 * Tracks use of the work folder with a shared token: a hold is a shared_ptr, and a static weak_ptr
 * watches it without keeping it alive. InUse() therefore turns false by itself when the last copy
 * of the hold ends. RemoveBeside() lets its completion callback carry a hold through the deletion.
 */
#include "update/BundleInstallerWork.h"

#include <exception>
#include <system_error>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::update {

namespace fs = std::filesystem;
using velmora::engine::Log;

namespace {

std::weak_ptr<char>& Held() {
  static std::weak_ptr<char> token;
  return token;
}

void Remove(const fs::path& work) {
  std::error_code ec;
  fs::remove_all(work, ec);
  if (ec) Log::Warning("Staging leftovers not removed yet: " + ec.message());
}

}  // namespace

BundleInstallerWork::Hold BundleInstallerWork::Take() {
  engine::CheckMainThread();
  auto hold = std::make_shared<char>(0);
  // This replaces the watched token: an earlier hold still alive would no longer count in InUse().
  Held() = hold;
  return hold;
}

bool BundleInstallerWork::InUse() {
  engine::CheckMainThread();
  return !Held().expired();
}

void BundleInstallerWork::RemoveBeside(archive::BackgroundUnpack& worker, engine::Runtime& runtime,
                                       const fs::path& work) {
  Hold hold = Take();
  try {
    worker.Start(
        runtime,
        [work] {
          Remove(work);
          return engine::Result::Success();
        },
        [hold](const engine::Result&) {});
  } catch (const std::exception& error) {
    Log::Warning(std::string("The staging leftovers are removed on the main thread: ") +
                 error.what());
    hold.reset();
    Remove(work);
  }
}

}  // namespace velmora::update
