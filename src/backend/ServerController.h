#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "backend/RgbaImage.h"
#include "engine/Component.h"
#include "engine/Routine.h"

namespace velmora::backend {

// Request routines for authorised backend calls and image downloads. Each
// returns a routine for the caller to start on one of its components; it sends
// one request through the shared client (WebRequestPump), waits without
// blocking the main thread and then calls back on the main thread. No request
// has a time-out. A malformed URL throws std::invalid_argument into the code
// that steps the routine.
class ServerController : public velmora::engine::Component {
 public:
  using TextCallback = std::function<void(std::string)>;
  using FlagCallback = std::function<void(bool, std::string)>;
  using ImageCallback = std::function<void(std::shared_ptr<RgbaImage>)>;
  using IndexedImageCallback =
      std::function<void(std::shared_ptr<RgbaImage>, std::int32_t, std::string, std::string)>;

  // Logs "Show Url :- " + pUrl; calls back with the body on success only.
  static velmora::engine::Routine GetText(std::string pUrl, TextCallback pCallback);
  // GET with "Authorization: " + auth; calls back with the body on success only.
  static velmora::engine::Routine GetText(std::string pUrl, std::string auth,
                                          TextCallback pCallback);
  // POST of pParams as 7-bit ASCII ('?' per non-ASCII character) as application/json.
  static velmora::engine::Routine PostText(std::string pUrl, std::string pParams,
                                           TextCallback pCallback);
  // GET with "accept: */*", "Authorization"; always calls back once.
  static velmora::engine::Routine RequestGet(std::string url, std::string authToken,
                                             FlagCallback pCallback);
  // POST of requestData as a JSON object of strings; always calls back once.
  static velmora::engine::Routine RequestPost(std::string url,
                                              std::map<std::string, std::string> requestData,
                                              FlagCallback pCallback);
  // GET decoded as a PNG or JPEG image; calls back on success only.
  static velmora::engine::Routine DownloadImage(std::string pUrl, ImageCallback pCallback);
  static velmora::engine::Routine DownloadImage(std::string pUrl, std::int32_t index,
                                                std::string id, IndexedImageCallback pCallback);

  // The 7-bit body of PostText: UTF-8 decoded, one '?' per non-ASCII code point
  // and per byte that is not valid UTF-8.
  static std::string ToAsciiBody(const std::string& text);
  // The body of RequestPost: {"key":"value",...}, {} for an empty map.
  static std::string ToJsonBody(const std::map<std::string, std::string>& requestData);
};

}  // namespace velmora::backend
