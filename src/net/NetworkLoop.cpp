/*
 * Runs a curl multi handle on one thread and turns what happens there into events. Other threads
 * add commands or the stop flag under the mutex and wake the loop; Run takes the commands, lets
 * curl read, reports progress and then finishes what has ended. running_ owns the started
 * transfers by id, while curl and due_ hold plain pointers to them, so those must be dropped
 * before an entry is erased. Close must wait until Run has returned.
 */
#include "net/NetworkLoop.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "net/EventQueue.h"

namespace velmora::net {

namespace {

// How long the network thread sleeps at most when nothing happens; new work
// and aborts wake it at once.
constexpr int kIdleWaitMilliseconds = 1000;
// A download reports progress at least this often within one round of reading.
constexpr std::uint64_t kReportBytes = 64 * 1024;

}  // namespace

NetworkLoop::NetworkLoop(EventQueue& events) : events_(events), multi_(curl_multi_init()) {
  if (multi_ == nullptr) throw std::runtime_error("HttpClient: cannot create a curl multi handle");
}

NetworkLoop::~NetworkLoop() { Close(); }

void NetworkLoop::Hand(std::unique_ptr<Transfer> transfer) { Enqueue({std::move(transfer), 0}); }

void NetworkLoop::Abort(Transfer::Id id) { Enqueue({nullptr, id}); }

void NetworkLoop::Enqueue(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  // The wake-up also counts when the loop is not polling yet: the next poll then returns at once,
  // so a command does not sit out the idle wait.
  curl_multi_wakeup(multi_);
}

void NetworkLoop::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
}

void NetworkLoop::Close() {
  commands_.clear();  // transfers never started
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  // Cleared so that a second Close, as from the destructor, does nothing.
  multi_ = nullptr;
}

void NetworkLoop::Run() {
  while (TakeCommands()) {
    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);
    // Must come before FinishDone, which destroys transfers that due_ may still point to.
    ReportDue();
    FinishDone();
    curl_multi_poll(multi_, nullptr, 0, kIdleWaitMilliseconds, nullptr);
  }
  for (auto& [id, transfer] : running_) {
    // curl must let go of an easy handle before the transfer that owns it is destroyed.
    if (transfer->inMulti) curl_multi_remove_handle(multi_, transfer->easy.Get());
  }
  running_.clear();  // closes the files
}

bool NetworkLoop::TakeCommands() {
  std::vector<Command> work;
  {
    std::lock_guard lock(mutex_);
    // Stopping wins over queued work: commands still waiting are left for Close.
    if (stopping_) return false;
    // Swapped out so that files are opened and transfers started without the lock. The order is
    // kept, so an abort comes after its start.
    work.swap(commands_);
  }
  for (Command& command : work) {
    if (command.start) {
      Begin(std::move(command.start));
    } else {
      Drop(command.abort);
    }
  }
  return true;
}

void NetworkLoop::Begin(std::unique_ptr<Transfer> transfer) {
  transfer->loop = this;
  CURL* easy = transfer->easy.Get();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetworkLoop::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  if (transfer->IsDownload()) {
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NetworkLoop::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    // Opened before the request goes out; on failure the transfer is destroyed on return, without
    // having reached curl or running_.
    std::string error = transfer->writer->Open();
    if (!error.empty()) {
      TransferEvent event = TransferEvent::Completion(transfer->id);
      event.download.outcome = engine::Result::Failure("disk", std::move(error));
      events_.Push(std::move(event));
      return;
    }
  }
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    TransferEvent event = TransferEvent::Completion(transfer->id);
    // One event type serves both kinds, so the failure is filled in for requests and downloads
    // alike.
    event.requestResult = RequestResult::ConnectionError;
    event.error = "HttpClient: cannot start the transfer";
    event.download.outcome = engine::Result::Failure("client", event.error);
    events_.Push(std::move(event));
    return;
  }
  transfer->inMulti = true;
  const Transfer::Id id = transfer->id;
  running_.emplace(id, std::move(transfer));
}

void NetworkLoop::Drop(Transfer::Id id) {
  auto found = running_.find(id);
  if (found == running_.end()) return;  // finished already
  curl_multi_remove_handle(multi_, found->second->easy.Get());
  std::erase(due_, found->second.get());
  running_.erase(found);  // drops what curl holds and closes the file
}

void NetworkLoop::FinishDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    // The result is passed by value: the message is no longer valid once Finish removes the
    // handle.
    if (transfer != nullptr) Finish(*transfer, message->data.result);
  }
}

void NetworkLoop::Finish(Transfer& transfer, CURLcode code) {
  curl_multi_remove_handle(multi_, transfer.easy.Get());
  transfer.inMulti = false;
  const Transfer::Id id = transfer.id;
  TransferEvent event = transfer.Completion(code);
  const DownloadResult& outcome = event.download;
  if (outcome.outcome.Ok() && outcome.received > 0) {
    // The final report goes in front of the completion, and an empty body gets none.
    events_.Push(TransferEvent::Report(id, {outcome.received, outcome.announced, true}));
  }
  events_.Push(std::move(event));
  running_.erase(id);
}

void NetworkLoop::Received(Transfer& transfer) {
  // If 16 KiB arrive per call within one round, the first three calls only leave the transfer
  // marked as due; the fourth reaches 64 KiB and reports at once. Its entry in due_ stays, and
  // ReportDue pushes nothing for it if no data came since.
  if (transfer.result.received - transfer.reportedBytes >= kReportBytes) {
    Report(transfer);
  } else if (!transfer.reportDue) {
    transfer.reportDue = true;
    due_.push_back(&transfer);
  }
}

// Reports what a download has received, except the data that completes the
// announced length (the final report follows) or data after a failure.
void NetworkLoop::Report(Transfer& transfer) {
  const DownloadResult& result = transfer.result;
  if (result.received == transfer.reportedBytes || !transfer.failure) return;
  transfer.reportedBytes = result.received;
  if (result.announced && result.received == *result.announced) return;
  events_.Push(TransferEvent::Report(transfer.id, {result.received, result.announced, false}));
}

// After each round of reading, before any completion of that round.
void NetworkLoop::ReportDue() {
  for (Transfer* transfer : due_) {
    transfer->reportDue = false;
    Report(*transfer);
  }
  due_.clear();
}

std::size_t NetworkLoop::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  try {
    if (!transfer->TakeBody(data, bytes)) return 0;  // curl ends it with a write error
    if (transfer->IsDownload()) transfer->loop->Received(*transfer);
    return bytes;
  } catch (const std::exception& e) {
    // An exception must not pass through curl's C code, so it becomes the transfer's failure, and
    // the 0 makes curl end the transfer.
    transfer->failure = engine::Result::Failure("client", std::string("HttpClient: ") + e.what());
    return 0;
  }
}

std::size_t NetworkLoop::OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  transfer->lengths.Read(std::string_view(data, bytes));
  transfer->answer.Read(std::string_view(data, bytes));
  // Taken in full whatever the two readers found, so a header they object to does not end the
  // transfer here.
  return bytes;
}

}  // namespace velmora::net
