#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace velmora::engine {

// The lists of owned objects that the screen tree and the scenes keep: the
// objects as plain pointers in order, and one object taken out with its
// ownership.
template <class T>
std::vector<T*> PointersOf(const std::vector<std::unique_ptr<T>>& list) {
  std::vector<T*> result;
  result.reserve(list.size());
  for (const auto& item : list) result.push_back(item.get());
  return result;
}

// nullptr when `item` is not in the list.
template <class T>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T& item) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const std::unique_ptr<T>& owned) { return owned.get() == &item; });
  if (it == list.end()) return nullptr;
  std::unique_ptr<T> taken = std::move(*it);
  list.erase(it);
  return taken;
}

}  // namespace velmora::engine
