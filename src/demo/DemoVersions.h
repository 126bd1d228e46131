#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::demo {

// The version numbers the demo backend publishes, kept in a small file so a
// content that changed since the last run gets the next number, as a real
// backend would publish an update.
class DemoVersions {
 public:
  explicit DemoVersions(std::filesystem::path file);

  // The version of `name` for content with this fingerprint: the stored one
  // when the fingerprint is unchanged, else the next whole number (1 first).
  int VersionOf(const std::string& name, const std::string& fingerprint);

  // Writes the numbers back (atomically).
  void Save() const;

 private:
  std::filesystem::path file_;
  nlohmann::json stored_;  // name -> {"fingerprint", "version"}
};

}  // namespace velmora::demo
