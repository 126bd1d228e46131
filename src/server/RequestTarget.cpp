/*
 * Slices a request target with string views: Path and Authority return parts of the caller's text,
 * or a constant, so a result is valid only while that text lives; SlashedLocation alone builds a
 * new string.
 */
#include "server/RequestTarget.h"

#include <algorithm>

namespace velmora::server {

std::string_view RequestTarget::Path(std::string_view target) {
  if (!target.starts_with('/')) {
    const std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos) return target;
    const std::size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  return target.substr(0, target.find_first_of("?#"));
}

std::string_view RequestTarget::Authority(std::string_view target) {
  if (target.starts_with('/')) return {};
  const std::size_t scheme = target.find("://");
  if (scheme == std::string_view::npos) return {};
  target.remove_prefix(scheme + 3);
  return target.substr(0, target.find_first_of("/?#"));
}

std::string RequestTarget::SlashedLocation(std::string_view path, std::string_view target) {
  std::string_view rest = path;
  while (rest.starts_with('/') || rest.starts_with('\\')) rest.remove_prefix(1);
  // Without a query find gives npos, where substr would throw, so min turns it into an empty
  // query. Path "//games" with target "//games?x=1#top" gives "/games/?x=1".
  const std::string_view query = target.substr(std::min(target.find('?'), target.size()));
  std::string location("/");
  location.append(rest).append("/").append(query.substr(0, query.find('#')));
  return location;
}

}  // namespace velmora::server
