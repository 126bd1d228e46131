/*
 * Keeps a per-process root holding one work folder, which is emptied and recreated between inputs,
 * so anything else directly in the root shows that an input wrote outside it.
 */
#include "FuzzScratch.h"

#include <unistd.h>

#include <system_error>

namespace velmora::fuzz {

namespace fs = std::filesystem;

FuzzScratch::FuzzScratch(const std::string& name) {
  root_ = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(root_);
  work_ = root_ / "work";
  fs::create_directories(work_);
}

FuzzScratch::~FuzzScratch() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

void FuzzScratch::Clear() {
  std::error_code ignored;
  fs::remove_all(work_, ignored);
  fs::create_directories(work_);
}

bool FuzzScratch::EscapedWork() const {
  for (const auto& entry : fs::directory_iterator(root_)) {
    if (entry.path() != work_) return true;
  }
  return false;
}

}  // namespace velmora::fuzz
