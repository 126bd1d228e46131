/*
 * Builds temporary file names from a random token of eight hex digits and an entry's index.
 */
#include "archive/UnpackContext.h"

#include <cstdio>
#include <random>

namespace velmora::archive {

std::string UnpackContext::RandomToken() {
  std::random_device device;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(device()));
  return text;
}

std::string UnpackContext::TemporaryName(std::uint64_t index) const {
  char text[64];
  // Token "0012ab34" and index 26 give ".part-0012ab34-1a".
  std::snprintf(text, sizeof text, ".part-%s-%llx", token.c_str(),
                static_cast<unsigned long long>(index));
  return text;
}

}  // namespace velmora::archive
