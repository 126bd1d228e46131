/*
 * Looks up and removes preferences by key; a missing key gives nullopt from Get and makes Remove
 * do nothing.
 */
#include "engine/KeyValueStore.h"

namespace velmora::engine {

std::optional<std::string> KeyValueStore::Get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void KeyValueStore::Remove(std::string_view key) {
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

}  // namespace velmora::engine
