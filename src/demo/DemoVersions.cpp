/*
 * Keeps a JSON table of names, each with the fingerprint last seen and its version number. The
 * constructor loads the table, VersionOf looks up or raises numbers in memory, and Save writes
 * them out, so numbers given after the last Save are lost when the object goes.
 */
#include "demo/DemoVersions.h"

#include <utility>

#include "engine/Log.h"
#include "storage/AtomicFile.h"

namespace velmora::demo {

DemoVersions::DemoVersions(std::filesystem::path file) : file_(std::move(file)) {
  if (const auto text = storage::AtomicFile::Read(file_)) {
    stored_ = nlohmann::json::parse(*text, nullptr, false);
    if (!stored_.is_object()) {
      velmora::engine::Log::Warning("Demo versions file " + file_.string() +
                                    " is unreadable; starting over");
    }
  }
  // Text that fails to parse and a missing file both end here, so VersionOf can rely on an object.
  if (!stored_.is_object()) stored_ = nlohmann::json::object();
}

// With version 3 stored, the same fingerprint returns 3, while a different one stores and returns
// 4.
int DemoVersions::VersionOf(const std::string& name, const std::string& fingerprint) {
  int version = 0;
  auto found = stored_.find(name);
  if (found != stored_.end() && found->is_object()) {
    version = found->value("version", 0);
    if (found->value("fingerprint", "") == fingerprint && version > 0) return version;
  }
  stored_[name] = {{"fingerprint", fingerprint}, {"version", version + 1}};
  return version + 1;
}

void DemoVersions::Save() const {
  std::filesystem::create_directories(file_.parent_path());
  storage::AtomicFile::Write(file_, stored_.dump(2) + "\n");
}

}  // namespace velmora::demo
