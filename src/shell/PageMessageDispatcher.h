#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/MessageEnvelope.h"
#include "webview/PageView.h"

namespace velmora::shell {

// Routes each message the page posts to the one handler of its type. A
// message goes through these steps, in this order:
// 1. from an origin other than the trusted one: dropped, with the debug line
//    "Page message from another origin dropped: {origin}";
// 2. text that is not an envelope, or an envelope without a type: dropped
//    without a line;
// 3. the debug lines "Path:- {type}" and "Data:- {text}", the text masked
//    (SessionLogMask) for a route that carries the session; a type or text
//    longer than kEchoBytes shows only its first kEchoBytes and its length;
// 4. the handler of the first route whose type equals the message's type
//    exactly (letter case counts); a type no route names does nothing.
// A handler's exception is not caught here: it ends that message only.
// Checks it runs on the main thread.
class PageMessageDispatcher {
 public:
  using Handler = std::function<void(const backend::MessageEnvelope& envelope)>;
  // How the posted text appears in the debug line "Data:- ".
  enum class DataLine { AsPosted, SessionMasked };
  struct Route {
    std::string type;
    Handler handler;
    DataLine dataLine = DataLine::AsPosted;
  };

  // The most of a type or text the debug lines show.
  static constexpr std::size_t kEchoBytes = 4096;
  // `text` as the debug lines show it: whole up to kEchoBytes, else its
  // first kEchoBytes, "..." and "({size} bytes)".
  static std::string Echo(std::string_view text);

  // The routes in the order they are tested.
  explicit PageMessageDispatcher(std::vector<Route> routes);

  // `debug` writes the debug lines.
  void Dispatch(const velmora::webview::PageMessage& message, std::string_view trustedOrigin,
                bool debug) const;

  // The route of `type`, compared exactly; nullptr for a type no route names.
  const Route* RouteOf(std::string_view type) const;
  const std::vector<Route>& Routes() const { return routes_; }

 private:
  // PageOrigin::Same of the two, remembered for the last pair: a page posts
  // from one origin, so each message need not parse both again.
  bool SameOrigin(std::string_view origin, std::string_view trustedOrigin) const;

  std::vector<Route> routes_;
  mutable std::string lastOrigin_;
  mutable std::string lastTrusted_;
  mutable bool lastSame_ = false;
  mutable bool remembered_ = false;
};

}  // namespace velmora::shell
