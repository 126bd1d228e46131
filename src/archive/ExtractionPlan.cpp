#include "archive/ExtractionPlan.h"

#include <optional>
#include <string_view>
#include <utility>

#include "archive/EntryPath.h"

namespace velmora::archive {

namespace {

constexpr std::uint64_t kDeclaredCap = UINT64_MAX / 4;

}  // namespace

ExtractionPlan ExtractionPlan::Make(const ZipReader& reader, const ZipDirectory& directory) {
  ExtractionPlan plan;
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
    UnpackJob& job = plan.jobs_.emplace_back();
    job.index = i;
    job.name = stored;
    job.relative = std::move(*relative);
    const std::uint64_t size = directory.Entries()[i].size;
    plan.declared_ = size > kDeclaredCap - plan.declared_ ? kDeclaredCap : plan.declared_ + size;
  }
  return plan;
}

}  // namespace velmora::archive
