#pragma once

#include <string_view>

namespace velmora::server {

class HttpContext;

// An empty HTML document the server answers at a path of its own, so that a
// web view can wait at the pages' origin, in the renderer their first
// navigation will then use, before any of them is loaded. It is answered
// before the served folder is looked at, is read from no file and names no
// file: the served folder's own files and refusals are as they were. Pure;
// safe on any thread.
class BlankPage {
 public:
  static constexpr std::string_view kPath = "/.velmora-blank";

  // Fills in the answer when `path` (the request target's path, undecoded)
  // is the blank page's; false, with `context` untouched, for any other.
  static bool Answer(std::string_view path, HttpContext& context);
};

}  // namespace velmora::server
