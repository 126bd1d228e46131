#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::server {

// What a request's Range header asks of a file of a given size. One range
// ("bytes=a-b", "bytes=a-", "bytes=-n") is answered on its own; several
// ranges, another unit or a header that does not parse get the whole file,
// as HTTP allows.
class ByteRange {
 public:
  enum class Kind { Whole, Part, Unsatisfiable };

  static ByteRange Parse(std::string_view header, std::uint64_t size);

  Kind kind = Kind::Whole;
  // For a part: its first byte and its length (at least 1).
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

}  // namespace velmora::server
