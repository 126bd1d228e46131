#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "net/Transfer.h"

namespace velmora::net {

class EventQueue;

// The network thread's loop: one curl multi handle and the transfers handed
// to it, in the order they were handed. It sleeps in curl_multi_poll for at
// most a second, woken at once (curl_multi_wakeup) for new work, an abort or
// the stop; it writes download bodies to their files and pushes progress and
// completions onto the event queue as they occur. Within one round of
// reading, a download reports at least every 64 KiB and once more at the end
// of the round, before any completion of that round; the data that completes
// the announced length is left to the final report, which follows once the
// file is closed, just before the completion.
//
// Threads: Hand, Abort and Stop only queue commands, from the main thread;
// Run is the network thread; Close runs once Run has returned.
class NetworkLoop {
 public:
  // Throws std::runtime_error when curl cannot create a multi handle.
  explicit NetworkLoop(EventQueue& events);
  ~NetworkLoop();
  NetworkLoop(const NetworkLoop&) = delete;
  NetworkLoop& operator=(const NetworkLoop&) = delete;

  void Hand(std::unique_ptr<Transfer> transfer);
  // The network thread drops the transfer, unwritten data and file included,
  // at its next wake-up; nothing of it is pushed after that.
  void Abort(Transfer::Id id);
  // Run returns at its next wake-up, ending every transfer it runs.
  void Stop();
  void Run();
  // Drops the transfers never started and the multi handle.
  void Close();

 private:
  struct Command {
    std::unique_ptr<Transfer> start;  // or, when null, abort `abort`
    Transfer::Id abort = 0;
  };

  void Enqueue(Command command);
  // Starts and drops what the main thread asked for; false once stopped.
  bool TakeCommands();
  void Begin(std::unique_ptr<Transfer> transfer);
  void Drop(Transfer::Id id);
  void FinishDone();
  void Finish(Transfer& transfer, CURLcode code);
  // Counts a piece of a download's body towards its next report.
  void Received(Transfer& transfer);
  void Report(Transfer& transfer);
  void ReportDue();
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);

  EventQueue& events_;
  CURLM* multi_ = nullptr;

  std::mutex mutex_;  // guards the commands and the stop flag
  std::vector<Command> commands_;
  bool stopping_ = false;

  // network thread
  std::map<Transfer::Id, std::unique_ptr<Transfer>> running_;
  // Downloads that took body data in the current round of reading and have not
  // reported all of it: curl hands the body over in pieces of 16 KiB, a fast
  // link brings many in one round, and a report per piece would only keep the
  // main thread busy.
  std::vector<Transfer*> due_;
};

}  // namespace velmora::net
