#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::webview {

// A browser event too large to be read, kept as what identifies it: its
// length, its first and its last bytes. Fed piece by piece while the event
// streams in, so memory stays small whatever its size; no JSON tree of the
// event is ever built. The browser writes an event as {"method": ...,
// "params": {...}, "sessionId": ...}, the params' short fields before or
// after its one long string, so the ends hold everything needed to route the
// event and to say where it came from. Any thread; one object per event.
class OversizedEvent {
 public:
  // How much of each end is kept.
  static constexpr std::size_t kEndBytes = 512;
  // The key the summary carries the event's full length under.
  static constexpr const char* kLengthKey = "droppedBytes";

  // Whether the event that starts with `head` has the method `method`.
  static bool HasMethod(std::string_view head, std::string_view method);

  void Add(std::string_view bytes);
  std::size_t Length() const { return length_; }

  // The event in small: its method, its sessionId, and in its params the
  // fields "name" (a string) and "executionContextId" (a number) where the
  // ends hold them, and kLengthKey with the length.
  nlohmann::json Summary(std::string_view method) const;

 private:
  std::string head_;
  std::string tail_;
  std::size_t length_ = 0;
};

}  // namespace velmora::webview
