#include "backend/WebRequestPump.h"

#include <memory>
#include <string>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"

namespace velmora::backend {

namespace engine = velmora::engine;
namespace net = velmora::net;

namespace {

struct Binding {
  engine::Runtime* runtime = nullptr;
  engine::FrameHookHandle pump;
  std::unique_ptr<net::HttpClient> client;
};

// Owned by a pump of the runtime, which the runtime drops before its queue, so
// the client's network thread is joined while it can still post.
std::weak_ptr<Binding>& Current() {
  static std::weak_ptr<Binding> binding;
  return binding;
}

std::shared_ptr<Binding> BoundToCurrentRuntime() {
  if (!engine::Runtime::HasCurrent()) return nullptr;
  auto binding = Current().lock();
  if (binding && binding->runtime == &engine::Runtime::Current()) return binding;
  return nullptr;
}

}  // namespace

net::HttpClient& WebRequestPump::Client() {
  engine::CheckMainThread();
  if (auto binding = BoundToCurrentRuntime()) return *binding->client;
  auto& runtime = engine::Runtime::Current();
  auto binding = std::make_shared<Binding>();
  binding->runtime = &runtime;
  net::HttpClientOptions options;
  options.logError = [](const std::string& text) { engine::Log::Error(text); };
  binding->client = std::make_unique<net::HttpClient>(
      [&runtime](std::function<void()> work) { runtime.Post(std::move(work)); },
      std::move(options));
  // The pump has no work of its own: it holds the client for the runtime's life.
  binding->pump = runtime.AddPump([binding] {}, "web requests", [] { return engine::kNoWorkDue; });
  Current() = binding;
  return *binding->client;
}

void WebRequestPump::Unbind() {
  engine::CheckMainThread();
  auto binding = Current().lock();
  Current().reset();
  if (!binding) return;
  binding->pump.Reset();  // nothing when its runtime is gone
}

bool WebRequestPump::IsBound() { return BoundToCurrentRuntime() != nullptr; }

}  // namespace velmora::backend
