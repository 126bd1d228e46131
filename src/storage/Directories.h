#pragma once

#include <string>

namespace velmora::storage {

// Creating and removing folders with a log line each; failures are logged as
// "Error: ..." and never thrown. Checks it runs on the main thread.
class Directories {
 public:
  Directories() = delete;
  // Creates `path` with its parents, unless it is a folder already.
  static void Create(const std::string& path);
  // Removes the folder `path` with everything in it; nothing when there is none.
  static void Remove(const std::string& path);
};

}  // namespace velmora::storage
