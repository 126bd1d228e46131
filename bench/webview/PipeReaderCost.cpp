/*
 * Measures the CPU time DevToolsPipe's reader thread spends per message, against a plain parse of
 * the same messages. BridgeTraffic builds the messages once, and each round passes them both
 * through a socket pair into the pipe and through nlohmann's parser on the calling thread. Both
 * figures come from the per-thread CPU clock, so each has to be read on the thread that does the
 * work. The rounds are reduced to medians at the end.
 */
#include "PipeReaderCost.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ComparisonRounds.h"
#include "webview/DevToolsPipe.h"

namespace velmora::bench {

namespace {

// What the browser writes for one bridge round trip: the page's message as the
// binding's event on its session, and the answer to the shell's reply script.
std::vector<std::string> BridgeTraffic(int messages) {
  const std::string session = "5F0C2D9A1B3E4D6F8A7C9B0E1D2F3A4B";
  // JSON text inside JSON text: the inner message is escaped once here and again when the event
  // that carries this as its payload is dumped.
  const std::string envelope = nlohmann::json{
      {"type", "CheckAvailability"},
      {"message",
       nlohmann::json{
           {"gameType", "ludo"}, {"version", 2.5}, {"zipUrl", "https://example.invalid/ludo.zip"}}
           .dump()}}.dump();
  std::vector<std::string> traffic;
  traffic.reserve(static_cast<size_t>(messages));
  for (int i = 0; traffic.size() < static_cast<size_t>(messages); ++i) {
    traffic.push_back(nlohmann::json{
        {"method", "Runtime.bindingCalled"},
        {"params",
         {{"name", "velmoraPostMessage"}, {"payload", envelope}, {"executionContextId", 3}}},
        {"sessionId",
         session}}.dump());
    traffic.push_back(nlohmann::json{
        {"id", 1000 + i}, {"result", {{"result", {{"type", "undefined"}}}}}, {"sessionId", session}}
                          .dump());
  }
  // The loop adds pairs, so an odd count overshoots by one: for 5 messages it makes 6, and the
  // last answer is cut off here.
  traffic.resize(static_cast<size_t>(messages));
  return traffic;
}

// Counts only the calling thread's running time, so time blocked on a socket or a lock is not in
// it.
double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of the pipe's reader thread for the whole traffic: reading,
// splitting, parsing and handing each batch over.
double ReaderCpuSeconds(const std::vector<std::string>& traffic) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  std::mutex mutex;
  std::condition_variable done;
  size_t received = 0;
  double cpu = 0;
  std::vector<std::vector<nlohmann::json>> handed;  // freed on this thread, as the shell does
  // Declared after everything the callback captures by reference, so it is destroyed before them.
  webview::DevToolsPipe pipe;
  pipe.Start(
      fds[0],
      [&](std::vector<nlohmann::json> messages) {
        std::lock_guard lock(mutex);
        received += messages.size();
        handed.push_back(std::move(messages));
        // Read inside the callback, because there the clock is the reader thread's. Each batch
        // overwrites the last value, so the final one covers the whole traffic.
        cpu = ThreadCpuSeconds();
        done.notify_one();
      },
      [] {});
  std::string bytes;
  // A zero byte ends each message, as in the browser's own pipe protocol.
  for (const std::string& message : traffic) bytes.append(message).push_back('\0');
  for (size_t sent = 0; sent < bytes.size();) {
    // send() may take only part of the bytes, so the loop goes on from where it stopped.
    const ssize_t n = ::send(fds[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
    std::lock_guard lock(mutex);
    // Frees the parsed trees between sends, which keeps that cost off the reader's clock and the
    // memory held down.
    handed.clear();
  }
  {
    std::unique_lock lock(mutex);
    // The count and the CPU time change under the same lock, so once the count is complete the
    // time includes the last batch.
    done.wait(lock, [&] { return received >= traffic.size(); });
  }
  pipe.Close();
  ::close(fds[1]);
  return cpu;
}

// CPU seconds of this thread to parse each message into a whole tree.
double WholeTreeCpuSeconds(const std::vector<std::string>& traffic) {
  const double start = ThreadCpuSeconds();
  size_t members = 0;
  // Each tree is freed within the statement, so this figure includes the freeing. The sum makes
  // the result depend on the parses; each message here has 3 top-level members.
  for (const std::string& message : traffic) members += nlohmann::json::parse(message).size();
  const double spent = ThreadCpuSeconds() - start;
  return members > 0 ? spent : -1;
}

}  // namespace

// `messages` has to be at least 1, since the per-message figures divide by the count.
void PipeReaderCost::MeasureAndPrint(int messages, int rounds) {
  const std::vector<std::string> traffic = BridgeTraffic(messages);
  size_t bytes = 0;
  for (const std::string& message : traffic) bytes += message.size();
  std::vector<double> reader, whole, ratio;
  for (int round = 0; round < rounds; ++round) {
    // Alternating which goes first, so the machine's load falls on both alike.
    double ours = 0, tree = 0;
    if (round % 2 == 0) {
      ours = ReaderCpuSeconds(traffic);
      tree = WholeTreeCpuSeconds(traffic);
    } else {
      tree = WholeTreeCpuSeconds(traffic);
      ours = ReaderCpuSeconds(traffic);
    }
    const double n = static_cast<double>(traffic.size());
    // Seconds for the whole traffic to microseconds per message: 0.5 s over 100000 messages is 5
    // us.
    reader.push_back(ours * 1e6 / n);
    whole.push_back(tree * 1e6 / n);
    // Taken within the round, so the printed ratio is the median of these and need not equal the
    // quotient of the two medians.
    ratio.push_back(ours / tree);
  }
  std::printf("pipe reader, %zu messages (binding events and answers, %zu bytes each on average)\n",
              traffic.size(), bytes / traffic.size());
  std::printf("  CPU per message, median of %d rounds (us)\n", rounds);
  std::printf("  reader thread (read, split, parse, hand over)  %7.3f\n",
              ComparisonRounds::Median(reader));
  std::printf("  whole-tree parse alone (nlohmann)              %7.3f\n",
              ComparisonRounds::Median(whole));
  std::printf("  reader / whole-tree parse, median of rounds    %7.2f\n",
              ComparisonRounds::Median(ratio));
}

}  // namespace velmora::bench
