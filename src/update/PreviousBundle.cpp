/*
 * Turns the record of a replaced bundle into JSON and back. Reading insists on a non-empty version
 * and an array of names, since the record is refused without them, while the other fields fall
 * back to defaults.
 */
#include "update/PreviousBundle.h"

#include <nlohmann/json.hpp>

#include "storage/AtomicFile.h"

namespace velmora::update {

namespace {

std::string TextOf(const nlohmann::json& root, const char* key) {
  const auto found = root.find(key);
  return found != root.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<PreviousBundle> PreviousBundle::Read(const std::filesystem::path& file) {
  const auto body = storage::AtomicFile::Read(file);
  if (!body) return std::nullopt;
  // With exceptions switched off, malformed text gives a discarded value, which is not an object
  // and so ends as nullopt below.
  const nlohmann::json root = nlohmann::json::parse(*body, nullptr, false);
  if (!root.is_object()) return std::nullopt;
  PreviousBundle record;
  record.version = TextOf(root, "version");
  record.replacedBy = TextOf(root, "replacedBy");
  record.url = TextOf(root, "url");
  // A missing key reads as false, although a freshly constructed record starts with true.
  record.trial = root.value("trial", false);
  const auto names = root.find("names");
  if (record.version.empty() || names == root.end() || !names->is_array()) return std::nullopt;
  for (const auto& name : *names) {
    // One entry that is not a string refuses the whole record, so a caller never gets a partial
    // list.
    if (!name.is_string()) return std::nullopt;
    record.names.push_back(name.get<std::string>());
  }
  return record;
}

void PreviousBundle::Write(const std::filesystem::path& file) const {
  nlohmann::ordered_json root;
  root["version"] = version;
  root["names"] = names;
  root["replacedBy"] = replacedBy;
  root["url"] = url;
  root["trial"] = trial;
  storage::AtomicFile::Write(file, root.dump(), storage::AtomicFile::Access::OwnerOnly);
}

}  // namespace velmora::update
