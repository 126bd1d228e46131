#pragma once

#include <sys/stat.h>

#include <array>
#include <string_view>

namespace velmora::server {

// A file's entity tag: its size and its modification time to the nanosecond,
// so that a file replaced within the second its copy was taken is told apart,
// which a date of whole seconds cannot do.
class EntityTag {
 public:
  // The quoted tag of the file `info` describes, written into `storage`.
  static std::string_view Of(const struct stat& info, std::array<char, 64>& storage);
  // Whether an If-None-Match field names `tag` (or is "*"): a list of tags,
  // each weak or strong, compared weakly as a GET's revalidation is.
  static bool AnyMatches(std::string_view ifNoneMatch, std::string_view tag);
};

}  // namespace velmora::server
