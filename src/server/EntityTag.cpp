/*
 * Builds a file's tag from its stat data and tests a tag against a client's comma-separated list.
 * The tag returned is a view into the caller's storage and must not outlive it.
 */
#include "server/EntityTag.h"

#include <fmt/format.h>

#include <cstdint>

#include "text/Ascii.h"

namespace velmora::server {

std::string_view EntityTag::Of(const struct stat& info, std::array<char, 64>& storage) {
  const auto written = fmt::format_to_n(storage.data(), storage.size(), "\"{:x}-{:x}-{:x}\"",
                                        static_cast<std::uint64_t>(info.st_size),
                                        static_cast<std::uint64_t>(info.st_mtim.tv_sec),
                                        static_cast<std::uint64_t>(info.st_mtim.tv_nsec));
  // written.size counts the untruncated text, hence the min; three 64-bit hex fields need at most
  // 52 characters.
  return {storage.data(), std::min(written.size, storage.size())};
}

bool EntityTag::AnyMatches(std::string_view ifNoneMatch, std::string_view tag) {
  const auto opaque = [](std::string_view entry) {
    return entry.starts_with("W/") ? entry.substr(2) : entry;
  };
  while (!ifNoneMatch.empty()) {
    const size_t comma = ifNoneMatch.find(',');
    const std::string_view entry = text::Ascii::Trim(ifNoneMatch.substr(0, comma));
    // An empty entry, as between two commas, is skipped rather than compared.
    if (entry == "*" || (!entry.empty() && opaque(entry) == opaque(tag))) return true;
    if (comma == std::string_view::npos) break;
    ifNoneMatch.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace velmora::server
