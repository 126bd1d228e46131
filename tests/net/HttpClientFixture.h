#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpClient.h"
#include "support/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::net {

// Records every download event and whether each arrived as posted work on the
// test's own thread.
struct DownloadLog {
  std::vector<DownloadProgress> progress;
  std::optional<DownloadResult> result;
  int doneCalls = 0;
  bool offMainQueue = false;
};

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() { server_.Route("/sentinel", velmora::testing::Reply().Body("s")); }

  HttpClientOptions Options() {
    HttpClientOptions options;
    options.logError = [this](const std::string& text) { errors_.push_back(text); };
    return options;
  }

  bool Run(const std::function<bool()>& done) { return queue_.RunUntil(done); }

  // Runs the queue until a request sent now has completed: the network thread
  // handles commands in order, so every event of the transfers it handled
  // before (aborted ones included) has been delivered or dropped by then.
  void Settle(HttpClient& client) {
    RequestParams params;
    params.url = server_.Url("/sentinel");
    auto sentinel = client.Send(params);
    ASSERT_TRUE(Run([&] { return sentinel->IsDone(); }));
  }

  HttpClient::ProgressCallback Records(DownloadLog& log) {
    return [this, &log](const DownloadProgress& p) {
      if (!OnMainQueue()) log.offMainQueue = true;
      log.progress.push_back(p);
    };
  }
  HttpClient::DownloadCallback Completes(DownloadLog& log) {
    return [this, &log](const DownloadResult& r) {
      if (!OnMainQueue()) log.offMainQueue = true;
      log.result = r;
      ++log.doneCalls;
    };
  }
  HttpClient::TransferId StartDownload(const std::string& url, const std::filesystem::path& file,
                                       DownloadLog& log) {
    return client_.Download(url, file, Records(log), Completes(log));
  }
  bool OnMainQueue() const { return queue_.Inside() && std::this_thread::get_id() == mainThread_; }

  velmora::testing::TestHttpServer server_;
  velmora::testing::TempDir dir_;
  velmora::testing::MainQueue queue_;
  std::vector<std::string> errors_;
  HttpClient client_{queue_.Poster(), Options()};
  std::thread::id mainThread_ = std::this_thread::get_id();
};

}  // namespace velmora::net
