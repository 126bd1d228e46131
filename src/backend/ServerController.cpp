#include "backend/ServerController.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "backend/WebRequestPump.h"
#include "engine/AsyncOperation.h"
#include "engine/Log.h"
#include "text/Utf8.h"

namespace velmora::backend {

namespace {

using velmora::engine::AsyncOperation;
using velmora::engine::NextFrame;
using velmora::engine::Routine;
using velmora::net::RequestParams;
using velmora::net::RequestResult;
using velmora::net::WebRequest;

// The legacy request object: started on creation, polled once per frame for
// being done, never released explicitly.
std::shared_ptr<WebRequest> StartLegacy(RequestParams params) {
  return WebRequestPump::Client().Send(std::move(params));
}

// The current web request: sent, awaited, released at the end. A routine
// stopped before then aborts it (the guard lives in the routine's frame).
class CurrentRequest {
 public:
  // The completion callback captures its own shared pointer to the operation, not `this`, so it
  // stays valid even if this guard is destroyed before the client calls back.
  explicit CurrentRequest(RequestParams params) : operation_(std::make_shared<AsyncOperation>()) {
    auto operation = operation_;
    request_ = WebRequestPump::Client().Send(std::move(params),
                                             [operation](WebRequest&) { operation->Complete(); });
  }
  ~CurrentRequest() {
    // IsBound() is checked before Client(), because Client() would create a new client when none
    // is bound and throw when no runtime exists, and a throw from a destructor ends the program. A
    // finished request needs no abort.
    if (!request_->IsDone() && WebRequestPump::IsBound()) {
      WebRequestPump::Client().Abort(*request_);
    }
  }
  CurrentRequest(const CurrentRequest&) = delete;
  CurrentRequest& operator=(const CurrentRequest&) = delete;

  std::shared_ptr<AsyncOperation> Completion() const { return operation_; }
  const WebRequest& Request() const { return *request_; }

 private:
  std::shared_ptr<AsyncOperation> operation_;
  std::shared_ptr<WebRequest> request_;
};

// Success here means an empty error text, not a Result() value. The local shared pointer keeps the
// request alive across the frames spent polling.
Routine LegacyText(RequestParams params, ServerController::TextCallback callback) {
  auto request = StartLegacy(std::move(params));
  while (!request->IsDone()) co_await NextFrame{};
  if (request->Error().empty() && callback) callback(request->Body());
}

Routine Flagged(RequestParams params, ServerController::FlagCallback callback) {
  CurrentRequest current(std::move(params));
  co_await current.Completion();
  const WebRequest& request = current.Request();
  // Tested only after the wait, so a request without a callback still runs to its end instead of
  // being aborted by the guard.
  if (!callback) co_return;
  if (request.Result() == RequestResult::Success) {
    callback(true, request.Body());
  } else {
    callback(false, request.Error());
  }
}

RequestParams ImageParams(const std::string& url) {
  RequestParams params;
  params.url = url;
  params.headers = {{"Access-Control-Allow-Origin", "*"}};
  return params;
}

}  // namespace

std::string ServerController::ToAsciiBody(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // ASCII as it is; one '?' per other code point, or per byte that is none.
    const size_t length = velmora::text::Utf8::SequenceLength(text, i);
    out.push_back(length == 1 ? text[i] : '?');
    i += std::max<size_t>(length, 1);
  }
  return out;
}

std::string ServerController::ToJsonBody(const std::map<std::string, std::string>& requestData) {
  // Starting from an object makes an empty map dump as {} instead of null. The keys come out in
  // the map's sorted order, and each value stays a JSON string, so "5" is sent with its quotes.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  for (const auto& [key, value] : requestData) body[key] = value;
  // Bytes that are not UTF-8 become U+FFFD rather than failing the request.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Routine ServerController::GetText(std::string pUrl, TextCallback pCallback) {
  velmora::engine::Log::Info("Show Url :- " + pUrl);
  RequestParams params;
  params.url = std::move(pUrl);
  co_await LegacyText(std::move(params), std::move(pCallback));
}

Routine ServerController::GetText(std::string pUrl, std::string auth, TextCallback pCallback) {
  RequestParams params;
  params.url = std::move(pUrl);
  params.headers = {{"Authorization", std::move(auth)}};
  return LegacyText(std::move(params), std::move(pCallback));
}

Routine ServerController::PostText(std::string pUrl, std::string pParams, TextCallback pCallback) {
  RequestParams params;
  params.method = "POST";
  params.url = std::move(pUrl);
  params.headers = {{"Content-Type", "application/json"}};
  params.body = ToAsciiBody(pParams);
  return LegacyText(std::move(params), std::move(pCallback));
}

Routine ServerController::RequestGet(std::string url, std::string authToken,
                                     FlagCallback pCallback) {
  RequestParams params;
  params.url = std::move(url);
  params.headers = {{"accept", "*/*"}, {"Authorization", std::move(authToken)}};
  return Flagged(std::move(params), std::move(pCallback));
}

Routine ServerController::RequestPost(std::string url,
                                      std::map<std::string, std::string> requestData,
                                      FlagCallback pCallback) {
  RequestParams params;
  params.method = "POST";
  params.url = std::move(url);
  params.headers = {{"Content-Type", "application/json"}, {"Accept", "*/*"}};
  params.body = ToJsonBody(requestData);
  return Flagged(std::move(params), std::move(pCallback));
}

Routine ServerController::DownloadImage(std::string pUrl, ImageCallback pCallback) {
  CurrentRequest current(ImageParams(pUrl));
  co_await current.Completion();
  if (current.Request().Result() != RequestResult::Success) co_return;
  auto image = RgbaImage::Decode(current.Request().Body());
  // The decoded image is moved into the shared pointer, which spares a copy of the pixel buffer.
  if (image && pCallback) pCallback(std::make_shared<RgbaImage>(std::move(*image)));
}

Routine ServerController::DownloadImage(std::string pUrl, std::int32_t index, std::string id,
                                        IndexedImageCallback pCallback) {
  CurrentRequest current(ImageParams(pUrl));
  co_await current.Completion();
  if (current.Request().Result() != RequestResult::Success) co_return;
  auto image = RgbaImage::Decode(current.Request().Body());
  if (image && pCallback) {
    // The index, URL and id come back unchanged, so one callback can serve several downloads and
    // tell them apart whatever order they finish in.
    pCallback(std::make_shared<RgbaImage>(std::move(*image)), index, pUrl, id);
  }
}

}  // namespace velmora::backend
