#pragma once

#include <map>
#include <optional>
#include <string>

namespace velmora::webview {

// The origin of every live script context of the page, as the browser
// reported it when the context was created. Context ids are reused across
// renderer processes, so an id means only what its latest creation said.
// Opaque origins (about:blank, error pages) read "null". Checks it runs on the main thread.
class ExecutionContextOrigins {
 public:
  struct Context {
    std::string origin;
    std::string worldName;  // "" for a document's main world
    bool isMainWorld = false;
  };

  void Created(int id, std::string origin, std::string worldName, bool isMainWorld);
  void Destroyed(int id) { contexts_.erase(id); }
  void Cleared() { contexts_.clear(); }

  const Context* Find(int id) const;
  // The origin of a main-world context, or nullopt when `id` is no live one.
  std::optional<std::string> MainWorldOrigin(int id) const;
  // Whether `id` is a live context of the isolated world named `worldName`.
  bool IsWorld(int id, const std::string& worldName) const;

 private:
  std::map<int, Context> contexts_;
};

}  // namespace velmora::webview
