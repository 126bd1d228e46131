/*
 * Saves a planned bundle swap and reads it back after an interruption. The commit file decides
 * whether there is a swap at all, and the plan file says what it consists of. Read looks at the
 * commit first and checks that both name the same version; Write works in the opposite order.
 */
#include "update/SwapCommit.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::update {

namespace {

using nlohmann::json;

// Indexed by the value of Then, both when writing and in ThenOf: Discard is 0 and "discard",
// KeepPrevious 1 and "keep", DropPrevious 2 and "drop". The two orders must stay in step, or files
// already on disk change meaning.
constexpr const char* kThenNames[] = {"discard", "keep", "drop"};

std::string TextOf(const json& root, const char* key) {
  const auto found = root.find(key);
  if (found == root.end() || !found->is_string())
    throw std::invalid_argument(std::string("the swap's plan has no \"") + key + "\"");
  return found->get<std::string>();
}

std::vector<std::string> NamesOf(const json& root, const char* key) {
  std::vector<std::string> names;
  const auto found = root.find(key);
  // A missing list means nothing to move, whereas TextOf treats a missing key as an error.
  if (found == root.end()) return names;
  if (!found->is_array())
    throw std::invalid_argument(std::string("the swap's plan has a bad \"") + key + "\"");
  for (const auto& name : *found) {
    if (!name.is_string())
      throw std::invalid_argument(std::string("the swap's plan has a bad \"") + key + "\"");
    names.push_back(name.get<std::string>());
  }
  return names;
}

SwapCommit::Then ThenOf(const std::string& name) {
  for (size_t i = 0; i < std::size(kThenNames); ++i) {
    if (name == kThenNames[i]) return static_cast<SwapCommit::Then>(i);
  }
  throw std::invalid_argument("the swap's plan has an unknown \"then\": " + name);
}

}  // namespace

std::optional<SwapCommit> SwapCommit::Read(const std::filesystem::path& commitFile,
                                           const std::filesystem::path& planFile) {
  const auto committed = storage::AtomicFile::Read(commitFile);
  if (!committed) return std::nullopt;
  SwapCommit commit;
  commit.version = *committed;
  const auto body = storage::AtomicFile::Read(planFile);
  // Without a plan the lists stay empty and then stays Discard; the legacy flag tells the caller
  // to take the names from the source folder.
  if (!body) {
    const std::filesystem::path work(storage::DataDirectoryLayout::kBundleWork);
    commit.source = work / "staged";
    commit.aside = work / "old";
    commit.legacy = true;
    return commit;
  }
  const json root = json::parse(*body, nullptr, false);
  if (!root.is_object()) throw std::invalid_argument("the swap's plan is not a JSON object");
  // Guards against pairing a commit with the plan of a different swap. The comparison is exact, so
  // the commit file must hold the version and nothing else, not even a line break.
  if (TextOf(root, "version") != commit.version)
    throw std::invalid_argument("the swap's plan is of another version than its commit");
  commit.source = TextOf(root, "source");
  commit.aside = TextOf(root, "aside");
  commit.names = NamesOf(root, "names");
  commit.remove = NamesOf(root, "remove");
  commit.then = ThenOf(TextOf(root, "then"));
  return commit;
}

void SwapCommit::Write(const std::filesystem::path& commitFile,
                       const std::filesystem::path& planFile) const {
  nlohmann::ordered_json root;
  root["version"] = version;
  root["source"] = source.generic_string();
  root["aside"] = aside.generic_string();
  root["names"] = names;
  root["remove"] = remove;
  root["then"] = kThenNames[static_cast<size_t>(then)];
  // The plan must be on disk before the commit. A crash between the two writes of a first swap
  // leaves a plan without a commit, which Read reports as no swap.
  storage::AtomicFile::Write(planFile, root.dump());
  storage::AtomicFile::Write(commitFile, version);
}

}  // namespace velmora::update
