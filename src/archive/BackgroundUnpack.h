#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "engine/Result.h"
#include "engine/Runtime.h"

namespace velmora::archive {

// One piece of heavy file work (an unpack into staging, its flush, the
// renames that put it in place) on a thread of its own, so that the main
// thread keeps its frames while it runs. Its outcome is handed back through
// Runtime::Post: `done` runs on the main thread, once, in the order of the
// other posted work, never during Start. Work that throws ends as a failure
// of the "disk" party with the exception's text.
//
// Lifetime: the destructor waits for work in progress (which leaves the disk
// as its own steps do, staging included, for the owner's recovery at the
// next start) and `done` is then never called: a completion cannot reach a
// destroyed owner. The owner must end before the runtime it posts to, as
// components do. One work at a time. Start, Running and the destructor:
// main thread (checked).
class BackgroundUnpack {
 public:
  using Work = std::function<engine::Result()>;
  using Done = std::function<void(const engine::Result&)>;

  BackgroundUnpack();
  ~BackgroundUnpack();
  BackgroundUnpack(const BackgroundUnpack&) = delete;
  BackgroundUnpack& operator=(const BackgroundUnpack&) = delete;

  // Runs `work` on a new thread, then `done` with its outcome on the main
  // thread of `runtime`. A thread that cannot be started means the work runs
  // here, its outcome posted all the same. Throws std::logic_error while
  // work is running.
  void Start(engine::Runtime& runtime, Work work, Done done);
  // From Start until `done` has been called.
  bool Running() const;

  // From inside a work: runs `step` on the main thread, between frames in
  // the order of posted work, and waits for it. False, with `step` not run,
  // when the owner ends first: its destructor does not wait for the main
  // thread. Outside a work's own thread, `step` runs here.
  static bool OnMainThread(std::function<void()> step);

  // For tests: called on the work's thread before each work, e.g. to hold it
  // on a latch while the test drives the main thread. Reset with {}.
  static void SetTestGate(std::function<void()> gate);

 private:
  void Join();

  // Held by the main thread only; the posted completion checks it is still
  // there before touching this object.
  std::shared_ptr<bool> alive_;
  // Told when the owner ends, so that a work waiting in OnMainThread goes on.
  struct Turn;
  std::shared_ptr<Turn> turn_;
  // The turn of the work that runs on this thread; none on other threads.
  static thread_local std::shared_ptr<Turn> currentTurn_;
  bool running_ = false;
  Done done_;
  std::thread thread_;
};

}  // namespace velmora::archive
