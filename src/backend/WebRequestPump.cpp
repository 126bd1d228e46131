#include "backend/WebRequestPump.h"

#include <memory>

#include "engine/Runtime.h"

namespace Velmora::Extra {

namespace {

struct Binding {
  velmora::engine::Runtime* runtime = nullptr;
  velmora::engine::FrameHookHandle pump;
  velmora::net::HttpClient client;
};

// Owned by the pump registered on the runtime; expires with it.
std::weak_ptr<Binding>& Current() {
  static std::weak_ptr<Binding> binding;
  return binding;
}

std::shared_ptr<Binding> BoundToCurrentRuntime() {
  if (!velmora::engine::Runtime::HasCurrent()) return nullptr;
  auto binding = Current().lock();
  if (binding && binding->runtime == &velmora::engine::Runtime::Current()) return binding;
  return nullptr;
}

}  // namespace

velmora::net::HttpClient& WebRequestPump::Client() {
  if (auto binding = BoundToCurrentRuntime()) return binding->client;
  auto& runtime = velmora::engine::Runtime::Current();
  auto binding = std::make_shared<Binding>();
  binding->runtime = &runtime;
  binding->pump = runtime.AddPump([binding] {
    // Held for the whole poll: a callback may unbind, which drops the pump.
    auto keep = binding;
    keep->client.Poll();
  });
  Current() = binding;
  return binding->client;
}

void WebRequestPump::Unbind() {
  auto binding = Current().lock();
  Current().reset();
  if (!binding) return;
  binding->pump.Reset();  // nothing when its runtime is gone
}

bool WebRequestPump::IsBound() { return BoundToCurrentRuntime() != nullptr; }

}  // namespace Velmora::Extra
