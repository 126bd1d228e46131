/*
 * Walks the central directory once and turns its files into unpack jobs. Two verdicts are kept
 * apart: a refusal ends the walk but leaves the jobs gathered before it, while an invalid archive
 * is walked on, keeping the first reason found. The declared total is judged after the walk, so it
 * covers just the planned files.
 */
#include "archive/ExtractionPlan.h"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "archive/EntryPath.h"

namespace velmora::archive {

namespace {

constexpr std::uint64_t kDeclaredCap = UINT64_MAX / 4;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Whether an entry unpacks to more than the limits' ratio of its stored bytes.
bool CompressedTooFar(const ZipDirectory::Entry& entry, std::uint64_t maxRatio) {
  if (entry.size <= ExtractionLimits::kRatioFreeBytes) return false;
  // A product that would overflow is larger than any possible size, so the entry is within the
  // ratio. At a ratio of 200, 10000 stored bytes allow 2000000; one byte more is too far.
  if (maxRatio == 0 || entry.compressedSize > UINT64_MAX / maxRatio) return false;
  return entry.size > entry.compressedSize * maxRatio;
}

// A limit as set: whole megabytes as such, anything else in bytes.
std::string Amount(std::uint64_t bytes) {
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MB";
  return std::to_string(bytes) + " bytes";
}

std::string Quoted(const char* name) { return "'" + std::string(name) + "'"; }

}  // namespace

ExtractionPlan ExtractionPlan::Make(const ZipReader& reader, const ZipDirectory& directory,
                                    const ExtractionLimits& limits) {
  ExtractionPlan plan;
  std::unordered_set<std::string> names;
  const std::size_t count = directory.Entries().size();
  for (std::size_t i = 0; i < count; ++i) {
    const char* stored = reader.Name(i);
    if (stored == nullptr) {
      plan.refusal_ = "cannot read an entry name: " + reader.Problem();
      break;
    }
    const std::string_view name = stored;
    if (name.ends_with('/') || name.ends_with('\\')) continue;  // a directory entry
    std::string problem;
    std::optional<std::string> relative = EntryPath::Resolve(std::string(name), problem);
    if (!relative) {
      plan.refusal_ = "refused entry '" + std::string(name) + "': it " + problem;
      break;
    }
    const ZipDirectory::Entry& entry = directory.Entries()[i];
    // The resolved paths are compared, so "a/b" and "a\.\b" count as the same file.
    if (plan.invalid_.empty() && !names.insert(*relative).second) {
      plan.invalid_ = "refused archive: more than one entry is named " + Quoted(stored);
    }
    if (plan.invalid_.empty() && CompressedTooFar(entry, limits.maxRatio)) {
      plan.invalid_ = "refused archive: entry " + Quoted(stored) + " is compressed more than " +
                      std::to_string(limits.maxRatio) + ":1";
    }
    UnpackJob& job = plan.jobs_.emplace_back();
    // The place in the directory, not in jobs_: after one leading folder entry the first job has
    // index 1.
    job.index = i;
    job.name = stored;
    job.relative = std::move(*relative);
    const std::uint64_t size = entry.size;
    // declared_ never exceeds the cap, so the subtraction cannot wrap; a sum that would pass the
    // cap stays at it.
    plan.declared_ = size > kDeclaredCap - plan.declared_ ? kDeclaredCap : plan.declared_ + size;
  }
  if (plan.invalid_.empty() && plan.declared_ > limits.maxTotalBytes) {
    plan.invalid_ = "refused archive: its files unpack to more than the " +
                    Amount(limits.maxTotalBytes) + " allowed";
  }
  return plan;
}

}  // namespace velmora::archive
