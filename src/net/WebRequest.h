#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::net {

struct HttpHeader {
  std::string name;
  std::string value;
};

// What to send: sent as given, headers in this order after curl's own
// request line and Host.
struct RequestParams {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;  // raw upload; none for a body-less request
  long timeoutSeconds = 0;          // whole seconds for the whole transfer; 0 = none
};

enum class RequestResult {
  InProgress,
  Success,          // a response with a status below 400
  ConnectionError,  // no response: refused, unresolved, timed out, broken off
  ProtocolError,    // a response with status 400 or above
  Aborted,          // ended by HttpClient::Abort or the client's destruction
};

// The state of one web request sent through HttpClient::Send. Read on the main thread,
// where the client (PendingTransfers, checked) fills it just before the request's completion
// callback runs.
class WebRequest {
 public:
  bool IsDone() const { return result_ != RequestResult::InProgress; }
  RequestResult Result() const { return result_; }
  long Status() const { return status_; }            // 0 until a response arrived
  const std::string& Body() const { return body_; }  // also the body of an error status
  // Empty on success; curl's message, or for an error status
  // "The requested URL returned error: N".
  const std::string& Error() const { return error_; }

 private:
  friend class PendingTransfers;  // fills it in on completion and abort
  RequestResult result_ = RequestResult::InProgress;
  long status_ = 0;
  std::string body_;
  std::string error_;
};

}  // namespace velmora::net
