#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "backend/RgbaImage.h"
#include "engine/Color.h"
#include "engine/Component.h"
#include "engine/ObjectTemplate.h"
#include "engine/RoutineScheduler.h"
#include "engine/ScreenObject.h"

namespace velmora::core {

// The shell's shared helpers: downloads and archive extraction, directories,
// a connectivity probe, orientation presets, a seconds counter, a delayed
// call, JSON conversion, resource loading, a blocking GET, the clipboard and
// the roulette colour of a number. A screen component: the counter and the
// delayed call run as routines on an instance; everything else is static and,
// unless said otherwise, for the main thread.
class YmCommon_Functions : public velmora::engine::Component {
 public:
  // --- seconds counter (instance fields, in this order) ---
  std::function<void(std::int32_t)> SecondsCounterCallback;
  bool IsCounter = false;
  std::int32_t Counter = 0;

  // --- download and extraction ---
  // Starts a GET of `url` streamed into `fullLocation` and returns. callBack01
  // gets whole percentages per chunk, callBack02 exactly once: (true,
  // "Success") for a whole, non-empty body; (false, "Network error") for an
  // empty or short one; (false, the client's message) for a failed transfer.
  // Both run on the main thread inside the runtime's frame. Throws
  // std::invalid_argument for a URL that is not absolute HTTP(S); nothing starts then.
  static void DownloadFile(const std::string& url, const std::string& fullLocation,
                           std::function<void(float)> callBack01,
                           std::function<void(bool, std::string)> callBack02);
  // Unpacks a whole ZIP archive held in `data` into `outFolder`, blocking until
  // done. Failures are logged ("Error: ...") and never thrown; the result says
  // whether every entry was unpacked.
  static bool ExtractZipFile(std::span<const std::uint8_t> data, const std::string& outFolder);
  static bool ExtractZipFile(std::span<const char> data, const std::string& outFolder);
  // As ExtractZipFile, over the archive file at `archive` mapped into memory
  // (MappedFile) instead of read into a buffer. A file that cannot be mapped
  // is logged ("Error: ...") like any other failure; nothing is thrown.
  static bool ExtractZipFileAt(const std::filesystem::path& archive,
                               const std::filesystem::path& outFolder);
  static void CreateDirectory(const std::string& path);
  static void DestoryDirectory(const std::string& path);

  // --- common helpers ---
  // Blocking GET on the calling thread (any thread): true for a status from 200
  // to 298 once the first chunk of the body (if any) has arrived; every failure
  // before that is false.
  static bool IsConnectedToInternet(const std::string& resource);
  static void setScreen_To_LandScape();
  static void setScreen_To_Portrait();
  static void setScreen_To_Both_Portrait_And_LandScape();

  void StartSecondsCounter(std::function<void(std::int32_t)> pCallback);
  void StopSecondsCounter();

  // Adds a new component to `Obj` and calls `pCallback` with it `time` seconds
  // of game time later. The component stays on `Obj`.
  static void ExecuteAfterTime(velmora::engine::ScreenObject& Obj, float time,
                               std::function<void(YmCommon_Functions&)> pCallback);
  static YmCommon_Functions& Create(velmora::engine::ScreenObject& obj);
  // Destroys the first such component of `obj` (at the end of the frame).
  static void Destroy(velmora::engine::ScreenObject& obj);

  // The built-in resource at that path if it is of that kind (ResourceRegistry), else nullptr.
  static std::shared_ptr<const velmora::engine::ObjectTemplate> LoadTemplate(
      std::string_view pResourceName);
  static std::shared_ptr<const backend::RgbaImage> Load_Image(std::string_view pResourceName);

  // Compact JSON of a record with a ToJson() member (text or JSON value).
  template <class T>
  static std::string ToJsonString(const T& pObj) {
    auto json = pObj.ToJson();
    if constexpr (std::is_convertible_v<decltype(json), std::string>) {
      return std::string(json);
    } else {
      return json.dump();
    }
  }
  // A new record of type T from JSON text (T::FromJson); its failures go to the caller.
  template <class T>
  static T FromJsonText(std::string_view pJson) {
    return T::FromJson(pJson);
  }

  // Blocking GET on the calling thread (any thread); always logs pUrl. The body
  // as UTF-8 text: a UTF-8 byte-order mark is dropped, a UTF-16 one converts
  // the text. Throws std::runtime_error for a failed request or an error status.
  static std::string GetApi(const std::string& pUrl);
  static void CopyToClipboard(const std::string& s);
  static velmora::engine::Color Find_Color_of_Number(std::int32_t winningNumber);

 private:
  velmora::engine::Routine CounterRoutine();
  std::vector<velmora::engine::RoutineHandle> counterRoutines_;
};

}  // namespace velmora::core
