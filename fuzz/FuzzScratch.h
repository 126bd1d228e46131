#pragma once

#include <filesystem>
#include <string>

namespace velmora::fuzz {

// A scratch folder of this fuzzing process under the system's temporary
// folder, made once and emptied between inputs.
class FuzzScratch {
 public:
  explicit FuzzScratch(const std::string& name);
  ~FuzzScratch();
  FuzzScratch(const FuzzScratch&) = delete;
  FuzzScratch& operator=(const FuzzScratch&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  // A folder inside the root that the input may fill; emptied by Clear().
  const std::filesystem::path& Work() const { return work_; }
  void Clear();
  // Whether anything other than the work folder appeared in the root.
  bool EscapedWork() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path work_;
};

}  // namespace velmora::fuzz
