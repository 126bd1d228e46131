#include "archive/BackgroundUnpack.h"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::archive {

using velmora::engine::Log;

namespace {

std::mutex gateMutex;
std::function<void()>& Gate() {
  static std::function<void()> gate;
  return gate;
}

engine::Result RunGuarded(const BackgroundUnpack::Work& work) {
  std::function<void()> gate;
  {
    std::lock_guard lock(gateMutex);
    gate = Gate();
  }
  try {
    if (gate) gate();
    return work();
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: the unpacking failed: ") + error.what());
    return engine::Result::Failure("disk", error.what());
  }
}

}  // namespace

BackgroundUnpack::BackgroundUnpack() : alive_(std::make_shared<bool>(true)) {}

BackgroundUnpack::~BackgroundUnpack() {
  engine::CheckMainThread();
  alive_.reset();  // a completion posted from now on finds no owner
  Join();
}

void BackgroundUnpack::SetTestGate(std::function<void()> gate) {
  std::lock_guard lock(gateMutex);
  Gate() = std::move(gate);
}

bool BackgroundUnpack::Running() const {
  engine::CheckMainThread();
  return running_;
}

void BackgroundUnpack::Join() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundUnpack::Start(engine::Runtime& runtime, Work work, Done done) {
  engine::CheckMainThread();
  if (running_) throw std::logic_error("an unpack is already running");
  Join();  // the last work's thread, done apart from its return
  running_ = true;
  done_ = std::move(done);  // kept here: only the main thread copies or ends it
  auto finish = [runtime = &runtime, alive = std::weak_ptr<bool>(alive_),
                 self = this](engine::Result outcome) {
    runtime->Post([alive, self, outcome = std::move(outcome)] {
      if (!alive.lock()) return;  // the owner ended while the work ran
      self->running_ = false;
      const Done done = std::move(self->done_);
      done(outcome);  // last: it may end the owner
    });
  };
  auto body = [work = std::move(work), finish]() mutable { finish(RunGuarded(work)); };
  try {
    thread_ = std::thread(body);  // a copy: `body` stays whole when no thread starts
  } catch (const std::system_error& error) {
    Log::Warning(std::string("The unpacking runs on the main thread: ") + error.what());
    body();
  }
}

}  // namespace velmora::archive
