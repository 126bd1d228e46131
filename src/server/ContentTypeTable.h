#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace velmora::server {

// File extension (with its leading dot) to content type, compared without
// regard to ASCII case. Fixed at compile time, read-only, so any thread may
// look up without a lock.
class ContentTypeTable {
 public:
  struct Entry {
    std::string_view extension;
    std::string_view contentType;
  };

  static constexpr std::string_view kDefaultContentType = "application/octet-stream";
  static constexpr std::size_t kEntryCount = 90;

  // The content type for `extension` (".png", ".PNG"), or the default for an
  // unknown or empty extension.
  static std::string_view Lookup(std::string_view extension);
  // The extension of a file name: from its last "." on, dot included, within
  // the last path segment; empty when there is none.
  static std::string_view ExtensionOf(std::string_view fileName);
  static const std::array<Entry, kEntryCount>& Entries();
};

}  // namespace velmora::server
