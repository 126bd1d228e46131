#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::testing {

// The whole content of a file as bytes; empty when it cannot be read.
inline std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace velmora::testing
