// BundleInstaller's installations beside the frames: the file work, the
// commit and the renames on an unpack thread; the record and the outcome on
// the main thread.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/GameManager.h"
#include "engine/MainThread.h"
#include "storage/DiskFlush.h"
#include "update/BundleInstaller.h"
#include "update/BundleInstallerWork.h"

namespace velmora::update {

namespace fs = std::filesystem;

void BundleInstaller::InstallInBackground(archive::BackgroundUnpack& worker,
                                          engine::Runtime& runtime, const fs::path& archive,
                                          const std::string& version,
                                          std::function<void(const engine::Result&)> done) {
  engine::CheckMainThread();
  // Recover() comes before Take() because it fails while a hold lasts. When it fails, no hold is
  // taken, yet the worker is started all the same: the task returns Unfinished(), so this failure
  // reaches `done` by the same route as the others.
  const bool recovered = Recover();
  Hold staging = recovered ? BundleInstallerWork::Take() : nullptr;
  const bool debug = core::GameManager::IsDebug();
  // The worker works on a copy of this installer.
  BundleInstaller beside = Beside();
  worker.Start(
      runtime,
      [beside, recovered, archive, version, debug]() mutable {
        if (!recovered) return Unfinished();
        auto& manifest = beside.handover_->manifest;
        // `manifest` refers into the shared handover, so what Stage() writes there is still at
        // hand for RecordMovedIn() when the task has ended.
        const engine::Result staged = beside.Stage(archive, version, debug, manifest);
        if (!staged) return staged;
        return beside.CommitStaged(version, manifest ? &*manifest : nullptr, true);
      },
      AfterBackground(beside, worker, runtime, std::move(staging), std::move(done)));
}

BundleInstaller BundleInstaller::Beside() const {
  BundleInstaller copy = *this;
  copy.beside_ = true;
  // A plain copy would share the original's handover pointer; a fresh one ties the results to this
  // run. Copies of the returned installer, such as the task's capture, do share it, which is how
  // results come back.
  copy.handover_ = std::make_shared<Handover>();
  return copy;
}

archive::BackgroundUnpack::Done BundleInstaller::AfterBackground(
    const BundleInstaller& beside, archive::BackgroundUnpack& worker, engine::Runtime& runtime,
    Hold staging, std::function<void(const engine::Result&)> done) const {
  // The installer is captured by value, so the caller's may end first; `worker` and `runtime` are
  // plain pointers and must still exist when this runs.
  return [installer = *this, handover = beside.handover_, staging, worker = &worker,
          runtime = &runtime, done = std::move(done)](const engine::Result& moved) mutable {
    engine::Result outcome = moved;
    if (moved && handover->movedIn) {
      const auto& manifest = handover->manifest;
      outcome = installer.RecordMovedIn(*handover->movedIn, manifest ? &*manifest : nullptr);
    }
    // Released before `done`, so that a failed run's hold does not block an installation started
    // from there. After a success RemoveBeside() takes a new hold first, so the folder may still
    // be in use when `done` runs.
    staging.reset();  // the work folder is the main thread's again
    if (outcome) BundleInstallerWork::RemoveBeside(*worker, *runtime, installer.Work());
    done(outcome);
  };
}

void BundleInstaller::InstallStagedInBackground(archive::BackgroundUnpack& worker,
                                                engine::Runtime& runtime, const fs::path& folder,
                                                const std::string& version,
                                                const BundleManifest& manifest,
                                                std::function<void(const engine::Result&)> done) {
  engine::CheckMainThread();
  // A failure of Recover() or of the move is carried in `moved` and returned by the task, with no
  // hold taken.
  const engine::Result moved = Recover() ? MoveIntoStaging(folder) : Unfinished();
  Hold staging = moved ? BundleInstallerWork::Take() : nullptr;
  BundleInstaller beside = Beside();
  beside.handover_->manifest = manifest;
  worker.Start(
      runtime,
      [beside, moved, version]() mutable {
        if (!moved) return moved;
        // Every file reaches the disk before the commit names it.
        storage::DiskFlush::FileSystemOf(beside.Staged());
        return beside.CommitStaged(version, &*beside.handover_->manifest, true);
      },
      AfterBackground(beside, worker, runtime, std::move(staging), std::move(done)));
}

bool BundleInstaller::ShellNameStagedBeside(std::string& taken) const {
  // The installed games are the main thread's.
  std::string failure;
  const bool asked = archive::BackgroundUnpack::OnMainThread([&] {
    try {
      taken = ShellNameStaged();
    } catch (const std::exception& error) {
      // Only the text crosses over: the unpack thread throws it again as a std::runtime_error,
      // whatever the type was.
      failure = error.what();
    }
  });
  if (!failure.empty()) throw std::runtime_error(failure);
  return asked;
}

}  // namespace velmora::update
