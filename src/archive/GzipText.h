#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace velmora::archive {

// Packs a text into gzip (RFC 1952) and back. The packed form holds the
// UTF-8 bytes of the text and nothing else: no length prefix, no byte-order
// mark, no text encoding of the result. Safe from any thread.
class GzipText : public velmora::engine::Component {
 public:
  // Byte sequences of `input` that are not valid UTF-8 are packed as U+FFFD,
  // so the packed form is always UTF-8.
  static std::vector<std::uint8_t> Compress(std::string input);

  // Accepts gzip only (no raw zlib or DEFLATE data). Members concatenated one
  // after another, as a standard gzip tool reads them, are unpacked in order;
  // anything else after a member, a damaged or cut-off stream and empty input
  // throw std::runtime_error with the decompressor's message. Invalid UTF-8
  // becomes U+FFFD, one per maximal ill-formed subpart.
  static std::string Decompress(const std::vector<std::uint8_t>& compressedData);
};

}  // namespace velmora::archive
