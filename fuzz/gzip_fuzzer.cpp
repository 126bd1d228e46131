// gzip data from outside: decompression either yields a text or throws
// std::runtime_error, and a text it yields packs and unpacks to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/GzipText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmora::archive::GzipText;
  std::string text;
  try {
    text = GzipText::Decompress(std::vector<std::uint8_t>(data, data + size));
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (GzipText::Decompress(GzipText::Compress(text)) != text) {
    std::abort();
  }
  return 0;
}
