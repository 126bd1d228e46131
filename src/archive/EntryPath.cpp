/*
 * Normalises an entry name as text alone, without looking at the disk: separators are unified,
 * absolute names refused, and the remaining segments stacked and joined again.
 */
#include "archive/EntryPath.h"

#include <algorithm>
#include <vector>

namespace velmora::archive {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Joined(const std::vector<std::string>& segments) {
  std::string joined;
  for (const auto& segment : segments) {
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return joined;
}

}  // namespace

std::optional<std::string> EntryPath::Resolve(std::string name, std::string& problem) {
  std::replace(name.begin(), name.end(), '\\', '/');
  // Tested after the backslashes are turned, so "\a" is caught as well as "/a". "C:a" is refused
  // too, with no separator after the colon.
  const bool drive = name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0]);
  if (name.starts_with('/') || drive) {
    problem = "is an absolute path";
    return std::nullopt;
  }
  std::vector<std::string> segments;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string segment = name.substr(start, end - start);
    // "a/../b" becomes "b"; in "a/../../b" the second ".." finds nothing left to remove and the
    // name is refused.
    if (segment == "..") {
      if (segments.empty()) {
        problem = "climbs out of the target folder";
        return std::nullopt;
      }
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  if (segments.empty()) {
    problem = "names no file inside the target folder";
    return std::nullopt;
  }
  return Joined(segments);
}

}  // namespace velmora::archive
