#include "archive/ZipExtractor.h"

#include <unistd.h>

#include <mutex>
#include <new>

#include "archive/EntryCommitter.h"
#include "archive/ExtractionPlan.h"
#include "archive/FreeSpace.h"
#include "archive/MappedFile.h"
#include "archive/TargetFolder.h"
#include "archive/UnpackContext.h"
#include "archive/UnpackPool.h"
#include "archive/ZipDirectory.h"
#include "archive/ZipReader.h"
#include "engine/Log.h"

namespace velmora::archive {

namespace {

using velmora::engine::Log;

std::mutex faultsMutex;
ZipExtractor::TestFaults faults;

ZipExtractor::TestFaults CurrentFaults() {
  std::lock_guard lock(faultsMutex);
  return faults;
}

// The central directory, read once and checked against libzip's count, with
// no two entries sharing their bytes; nullopt with the refusal logged.
std::optional<ZipDirectory> ReadDirectory(std::span<const std::uint8_t> data,
                                          const ZipReader& reader) {
  std::string problem;
  std::optional<ZipDirectory> directory = ZipDirectory::Read(data, problem);
  if (!directory || directory->Entries().size() != static_cast<std::size_t>(reader.Count())) {
    Log::Error("Error: cannot read the archive's directory: " +
               (directory ? std::string("it disagrees with the archive") : problem));
    return std::nullopt;
  }
  if (auto overlap = directory->FindOverlap()) {
    Log::Error("Error: refused archive: entries " + *overlap + " share their data");
    return std::nullopt;
  }
  return directory;
}

engine::Result Damaged(const std::string& message) {
  return engine::Result::Failure(ZipExtractor::kDamaged, message);
}

// Refuses a plan the limits refuse or whose files do not fit, then creates
// the target folder; a failure has its refusal logged. Nothing is created
// for a plan of no files.
engine::Result PrepareTarget(const ExtractionPlan& plan, const std::string& outFolder,
                             TargetFolder& target) {
  if (!plan.Invalid().empty()) {
    Log::Error("Error: " + plan.Invalid());
    return engine::Result::Failure(ZipExtractor::kRefused, plan.Invalid());
  }
  if (plan.Jobs().empty()) return {};
  FreeSpace::Shortage shortage;
  if (auto shortfall =
          FreeSpace::Shortfall(outFolder, plan.DeclaredBytes(), plan.Jobs().size(), &shortage)) {
    Log::Error("Error: " + *shortfall);
    return engine::Result::Failure(ZipExtractor::kNoSpace, shortage.Describe());
  }
  std::string error;
  if (!target.Create(error)) {
    Log::Error("Error: " + error);
    return Damaged(error);
  }
  return {};
}

// Puts the jobs in place in central-directory order; the first that fails
// stops the walk. Returns whether every job is in place.
bool CommitInOrder(UnpackPool& pool, std::size_t count, EntryCommitter& committer) {
  for (std::size_t k = 0; k < count; ++k) {
    if (!committer.Commit(pool.Await(k))) return false;
  }
  return true;
}

// The steps of one extraction, each refusing before the next begins:
//  1. open the bytes and read the central directory once, refusing entries
//     that share their bytes;
//  2. plan the files up to the first refused name;
//  3. refuse an archive beyond the limits or the free space, then create
//     the target folder;
//  4. unpack on worker threads into temporary files while this thread
//     commits them in central-directory order;
//  5. remove the temporary files of entries after a failure, and report a
//     refused name only once everything before it is in place.
engine::Result ExtractOrThrow(std::span<const std::uint8_t> data, const std::string& outFolder,
                              bool debug, unsigned threads, const ExtractionLimits& limits) {
  ZipReader reader;
  std::string message;
  if (!reader.Open(data, message)) {
    Log::Error("Error: " + message);
    return Damaged(message);
  }
  const std::optional<ZipDirectory> directory = ReadDirectory(data, reader);
  if (!directory) return Damaged("the archive's directory cannot be read");
  ExtractionPlan plan = ExtractionPlan::Make(reader, *directory, limits);
  std::vector<UnpackJob>& jobs = plan.Jobs();

  const ZipExtractor::TestFaults injected = CurrentFaults();
  UnpackContext context{
      data, &*directory, &reader, -1, UnpackContext::RandomToken(), injected.outOfMemoryAtEntry};
  TargetFolder target(outFolder);
  if (engine::Result prepared = PrepareTarget(plan, outFolder, target); !prepared) return prepared;
  context.root = target.Root();

  UnpackPool pool(jobs, context);
  pool.Start(UnpackPool::ThreadCount(threads, jobs.size()), injected.startableThreads);
  EntryCommitter committer(context, target, outFolder, debug);
  bool whole = CommitInOrder(pool, jobs.size(), committer);
  pool.StopAndJoin();
  for (const auto& job : jobs) {
    if (job.temporary) ::unlinkat(target.Root(), context.TemporaryName(job.index).c_str(), 0);
  }
  if (!whole) return Damaged("an entry could not be unpacked");
  if (!plan.Refusal().empty()) {
    Log::Error("Error: " + plan.Refusal());
    return Damaged(plan.Refusal());
  }
  return {};
}

}  // namespace

engine::Result ZipExtractor::Extract(std::span<const std::uint8_t> data,
                                     const std::string& outFolder, bool debug, unsigned threads,
                                     const ExtractionLimits& limits) {
  try {
    return ExtractOrThrow(data, outFolder, debug, threads, limits);
  } catch (const std::bad_alloc&) {
    Log::Error("Error: out of memory while unpacking into " + outFolder);
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: ") + error.what());
  } catch (...) {
    Log::Error("Error: cannot unpack into " + outFolder);
  }
  return Damaged("cannot unpack into " + outFolder);
}

void ZipExtractor::SetTestFaults(const TestFaults& injected) {
  std::lock_guard lock(faultsMutex);
  faults = injected;
}

engine::Result ZipExtractor::ExtractFile(const std::filesystem::path& archive,
                                         const std::filesystem::path& outFolder, bool debug,
                                         const ExtractionLimits& limits) {
  try {
    const MappedFile file(archive);
    return Extract(file.Bytes(), outFolder.string(), debug, 0, limits);
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: ") + error.what());
  } catch (...) {
    Log::Error("Error: cannot unpack " + archive.string());
  }
  return Damaged("cannot unpack " + archive.string());
}

}  // namespace velmora::archive
