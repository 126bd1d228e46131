#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace velmora::shell {

// The deep-link receiver: keeps the payment-return value that a link with
// the query key "AddCash" brings, for the session handoff to pass to the
// page. Must exist from app start and stay for the process (put it on a
// surviving object). It runs in its hooks, on the main thread (the runtime checks it).
class DeepLinkProcessor : public velmora::engine::Component {
 public:
  // The process-wide receiver, set when the component is created.
  static velmora::engine::Ref<DeepLinkProcessor> Instance;

  // The last link received, or "[none]" when the app was started without one.
  std::string lastLink = "";
  // The query key that was recognised ("AddCash").
  std::string queryKey = "";
  // The payment-return value; never cleared, replaced by a later link.
  std::string paymentReturnValue = "";

  void OnDeepLinkActivated(const std::string& url);

 protected:
  void OnCreated() override;
  void OnDestroyed() override;
};

}  // namespace velmora::shell
