/*
 * Stores a single rejected pair of version and archive URL as JSON, and compares an offered pair
 * with it. Record overwrites the file, so only the latest rejection is remembered; Matches reads
 * it from disk on each call and holds nothing in memory.
 */
#include "update/RejectedBundle.h"

#include <nlohmann/json.hpp>

#include "engine/MainThread.h"
#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::update {

using Layout = storage::DataDirectoryLayout;

std::filesystem::path RejectedBundle::File(const std::filesystem::path& dataDirectory) {
  return dataDirectory / Layout::kUpdateState / Layout::kRejectedBundle;
}

void RejectedBundle::Record(const std::filesystem::path& dataDirectory, const std::string& version,
                            const std::string& url) {
  engine::CheckMainThread();
  nlohmann::ordered_json root;
  root["version"] = version;
  root["url"] = url;
  storage::AtomicFile::Write(File(dataDirectory), root.dump(),
                             storage::AtomicFile::Access::OwnerOnly);
}

bool RejectedBundle::Matches(const std::filesystem::path& dataDirectory, const std::string& version,
                             const std::string& url) {
  engine::CheckMainThread();
  try {
    const auto body = storage::AtomicFile::Read(File(dataDirectory));
    if (!body) return false;
    const nlohmann::json root = nlohmann::json::parse(*body, nullptr, false);
    if (!root.is_object()) return false;
    const auto kept = root.find("version");
    const auto keptUrl = root.find("url");
    // Both values are compared as exact text: with "1.6" kept, "1.60" from the same URL is no
    // match, and neither is "1.6" from a different URL.
    return kept != root.end() && keptUrl != root.end() && kept->is_string() &&
           keptUrl->is_string() && *kept == version && *keptUrl == url;
  } catch (const std::exception&) {
    // A record that cannot be read counts as no rejection, so the splash goes on to fetch the
    // bundle.
    return false;
  }
}

}  // namespace velmora::update
