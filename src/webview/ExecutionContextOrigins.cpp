/*
 * Keeps what the browser last reported about each script context in one map and answers lookups
 * from it. Created writes an entry, and MainWorldOrigin and IsWorld both read through Find, so a
 * destroyed or cleared id matches nothing.
 */
#include "webview/ExecutionContextOrigins.h"

#include "engine/MainThread.h"

namespace velmora::webview {

void ExecutionContextOrigins::Created(int id, std::string origin, std::string worldName,
                                      bool isMainWorld) {
  engine::CheckMainThread();
  // The browser serialises an opaque origin as "://"; the web calls it "null".
  if (origin.empty() || origin == "://") origin = "null";
  // Assignment overwrites the entry of an earlier context with the same id; an insert would keep
  // the old origin.
  contexts_[id] = Context{std::move(origin), std::move(worldName), isMainWorld};
}

// The pointer leads into the map, so it is good only until that entry is erased.
const ExecutionContextOrigins::Context* ExecutionContextOrigins::Find(int id) const {
  engine::CheckMainThread();
  const auto found = contexts_.find(id);
  return found == contexts_.end() ? nullptr : &found->second;
}

std::optional<std::string> ExecutionContextOrigins::MainWorldOrigin(int id) const {
  engine::CheckMainThread();
  const Context* context = Find(id);
  if (context == nullptr || !context->isMainWorld) return std::nullopt;
  return context->origin;
}

bool ExecutionContextOrigins::IsWorld(int id, const std::string& worldName) const {
  engine::CheckMainThread();
  const Context* context = Find(id);
  return context != nullptr && !context->isMainWorld && context->worldName == worldName;
}

}  // namespace velmora::webview
