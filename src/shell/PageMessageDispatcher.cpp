#include "shell/PageMessageDispatcher.h"

#include <utility>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "shell/PageMessageDecoder.h"
#include "shell/PageOrigin.h"
#include "shell/SessionLogMask.h"

namespace velmora::shell {

using velmora::engine::Log;

PageMessageDispatcher::PageMessageDispatcher(std::vector<Route> routes)
    : routes_(std::move(routes)) {}

const PageMessageDispatcher::Route* PageMessageDispatcher::RouteOf(std::string_view type) const {
  engine::CheckMainThread();
  for (const Route& route : routes_) {
    if (route.type == type) return &route;
  }
  return nullptr;
}

std::string PageMessageDispatcher::Echo(std::string_view text) {
  if (text.size() <= kEchoBytes) return std::string(text);
  return std::string(text.substr(0, kEchoBytes)) + "... (" + std::to_string(text.size()) +
         " bytes)";
}

bool PageMessageDispatcher::SameOrigin(std::string_view origin,
                                       std::string_view trustedOrigin) const {
  if (remembered_ && origin == lastOrigin_ && trustedOrigin == lastTrusted_) return lastSame_;
  lastSame_ = PageOrigin::Same(origin, trustedOrigin);
  lastOrigin_.assign(origin);
  lastTrusted_.assign(trustedOrigin);
  remembered_ = true;
  return lastSame_;
}

void PageMessageDispatcher::Dispatch(const velmora::webview::PageMessage& message,
                                     std::string_view trustedOrigin, bool debug) const {
  engine::CheckMainThread();
  if (!SameOrigin(message.origin, trustedOrigin)) {
    if (debug)
      Log::Info("Page message from another origin dropped: " + PageOrigin::Of(message.origin));
    return;
  }
  const auto envelope = PageMessageDecoder::Decode(message.text);
  if (!envelope || envelope->type.empty()) return;
  const Route* route = RouteOf(envelope->type);
  if (debug) {
    const bool masked = route != nullptr && route->dataLine == DataLine::SessionMasked;
    Log::Info("Path:- " + Echo(envelope->type));
    // Masked whole first: a cut text might hide the session from the mask.
    Log::Info("Data:- " + (masked ? Echo(SessionLogMask::Mask(message.text)) : Echo(message.text)));
  }
  if (route != nullptr) route->handler(*envelope);
}

}  // namespace velmora::shell
