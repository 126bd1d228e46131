/*
 * Checks the arguments of a new transfer, registers its callbacks on the main thread and passes
 * the transfer itself to the network thread. Results come back as events: the queue posts a
 * delivery, which hands the batch to the pending transfers. The Core ties these parts together,
 * and a delivery reaches it through a weak pointer, so one that runs after the Core is gone does
 * nothing.
 */
#include "net/HttpClient.h"

#include <pthread.h>
#include <signal.h>

#include <stdexcept>
#include <vector>

#include "net/CurlEasy.h"
#include "net/EventQueue.h"
#include "net/HttpUrl.h"
#include "net/NetworkLoop.h"
#include "net/PendingTransfers.h"
#include "net/Transfer.h"
#include "net/TransferCallbacks.h"

namespace velmora::net {

namespace {

// A line break would end the header and let the rest of the text pass as another one; a zero byte
// would cut it short, as curl reads C strings.
void RequireHeaderText(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos) {
    throw std::invalid_argument("HttpClient: a request header contains a line break");
  }
}

}  // namespace

// State shared by the client (main thread), its posted deliveries (main
// thread, possibly after the client is gone) and the network thread.
struct HttpClient::Core {
  explicit Core(HttpClientOptions clientOptions)
      : options(std::move(clientOptions)), pending(options.logError), loop(events) {}

  // Main thread: every event queued so far, in order.
  void Deliver() {
    std::vector<TransferEvent> batch;
    // Take empties the queue first, so callbacks run without its mutex and the network thread can
    // go on pushing.
    events.Take(batch);
    if (pending.Deliver(batch)) events.GiveBack(batch);
  }

  HttpClientOptions options;
  PendingTransfers pending;  // main thread
  EventQueue events;         // network thread to main thread
  NetworkLoop loop;          // network thread
};

HttpClient::HttpClient(PostToMain post, HttpClientOptions options) {
  if (!post) throw std::invalid_argument("HttpClient: no way to reach the main thread");
  CurlEasy::GlobalInit();
  core_ = std::make_shared<Core>(std::move(options));
  // A shared pointer here would make the Core own itself through its queue. The locked copy keeps
  // it alive when a callback destroys the client.
  core_->events.Connect(std::move(post), [weak = std::weak_ptr<Core>(core_)] {
    if (auto core = weak.lock()) core->Deliver();
  });
  // A raw pointer is enough: the destructor joins the thread before it lets go of the Core.
  thread_ = std::thread([core = core_.get()] {
    // A download into a pipe whose reader is gone fails with EPIPE instead
    // of ending the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    core->loop.Run();
  });
  pthread_setname_np(thread_.native_handle(), kThreadName);
}

HttpClient::~HttpClient() {
  // The queue stops first, so no post starts while the client goes down. The join comes before the
  // loop's Close, which touches the loop's state without a lock.
  core_->events.Stop();
  core_->loop.Stop();
  thread_.join();
  core_->pending.Close();
  core_->loop.Close();
  core_->events.Clear();
}

size_t HttpClient::ActiveTransfers() const { return core_->pending.Count(); }

std::shared_ptr<WebRequest> HttpClient::Send(RequestParams params, RequestCallback onDone) {
  HttpUrl::Require(params.url, "HttpClient");
  for (const auto& header : params.headers) {
    RequireHeaderText(header.name);
    RequireHeaderText(header.value);
  }
  auto transfer = Transfer::ForRequest(std::move(params));
  auto callbacks = std::make_shared<TransferCallbacks>();
  callbacks->request = std::make_shared<WebRequest>();
  callbacks->onRequestDone = std::move(onDone);
  auto request = callbacks->request;
  Hand(std::move(transfer), std::move(callbacks));
  return request;
}

HttpClient::TransferId HttpClient::Download(const std::string& url,
                                            const std::filesystem::path& file,
                                            ProgressCallback onProgress, DownloadCallback onDone,
                                            DownloadOptions options) {
  HttpUrl::Require(url, "HttpClient");
  RequireHeaderText(options.validator);
  auto transfer = Transfer::ForDownload(url, file, core_->options, std::move(options));
  auto callbacks = std::make_shared<TransferCallbacks>();
  callbacks->onProgress = std::move(onProgress);
  callbacks->onDownloadDone = std::move(onDone);
  return Hand(std::move(transfer), std::move(callbacks));
}

HttpClient::TransferId HttpClient::Hand(std::unique_ptr<Transfer> transfer,
                                        std::shared_ptr<TransferCallbacks> callbacks) {
  // Registered before the network thread gets the transfer, so even an immediate failure finds its
  // callbacks.
  const TransferId id = core_->pending.Add(std::move(callbacks));
  transfer->id = id;
  core_->loop.Hand(std::move(transfer));
  return id;
}

void HttpClient::Abort(TransferId id) {
  // The loop is told only when the transfer was still pending; if it has finished there meanwhile,
  // the loop ignores the id.
  if (core_->pending.Abort(id)) core_->loop.Abort(id);
}

void HttpClient::Abort(const WebRequest& request) {
  if (const auto id = core_->pending.Find(request)) Abort(*id);
}

}  // namespace velmora::net
