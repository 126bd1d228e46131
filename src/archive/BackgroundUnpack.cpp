#include "archive/BackgroundUnpack.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::archive {

using velmora::engine::Log;

struct BackgroundUnpack::Turn {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;  // the owner ended
  engine::Runtime* runtime = nullptr;
  std::weak_ptr<bool> alive;
};

thread_local std::shared_ptr<BackgroundUnpack::Turn> BackgroundUnpack::currentTurn_;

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

BackgroundUnpack::BackgroundUnpack()
    : alive_(std::make_shared<bool>(true)), turn_(std::make_shared<Turn>()) {}

BackgroundUnpack::~BackgroundUnpack() {
  engine::CheckMainThread();
  alive_.reset();  // a completion posted from now on finds no owner
  {
    std::lock_guard lock(turn_->mutex);
    turn_->ended = true;
  }
  turn_->changed.notify_all();
  Join();
}

bool BackgroundUnpack::OnMainThread(std::function<void()> step) {
  const std::shared_ptr<Turn> turn = currentTurn_;
  if (!turn) {
    step();
    return true;
  }
  auto answered = std::make_shared<bool>(false);  // guarded by the turn's mutex
  turn->runtime->Post([turn, answered, step = std::move(step)] {
    // The destructor runs on this thread too: an owner found here stays
    // until `step` returns, and so does the work waiting for it.
    if (!turn->alive.lock()) return;
    step();
    {
      std::lock_guard lock(turn->mutex);
      *answered = true;
    }
    turn->changed.notify_all();
  });
  std::unique_lock lock(turn->mutex);
  turn->changed.wait(lock, [&] { return *answered || turn->ended; });
  return *answered;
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
  turn_->runtime = &runtime;
  turn_->alive = alive_;
  auto body = [work = std::move(work), finish]() mutable { finish(RunGuarded(work)); };
  try {
    // A copy: `body` stays whole when no thread starts.
    thread_ = std::thread([body, turn = turn_]() mutable {
      currentTurn_ = turn;
      body();
      currentTurn_.reset();
    });
  } catch (const std::system_error& error) {
    Log::Warning(std::string("The unpacking runs on the main thread: ") + error.what());
    body();
  }
}

}  // namespace velmora::archive
