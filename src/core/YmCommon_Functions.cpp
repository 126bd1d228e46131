#include "core/YmCommon_Functions.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>

#include "archive/MappedFile.h"
#include "archive/ZipExtractor.h"
#include "backend/WebRequestPump.h"
#include "core/GameManager.h"
#include "core/ResourceRegistry.h"
#include "device/DeviceServices.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "net/BlockingHttp.h"
#include "net/HttpUrl.h"

namespace velmora::core {

namespace engine = velmora::engine;
namespace net = velmora::net;
namespace fs = std::filesystem;
using engine::Log;

namespace {

// The process-wide debug flag that gates the diagnostic lines below.
bool DebugEnabled() { return GameManager::IsDebug(); }

// Whole percentage of one progress report: received × 100 / announced,
// truncated; 0 while no length is announced; 100 for an announced length of
// 0; in the final report an unannounced length counts as the bytes received.
int Percentage(const net::DownloadProgress& progress) {
  if (!progress.announced) return progress.final && progress.received > 0 ? 100 : 0;
  if (*progress.announced == 0) return 100;
  return static_cast<int>(
      std::min<std::uint64_t>(100, progress.received * 100 / *progress.announced));
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// UTF-16 text after its byte-order mark, as UTF-8; broken pairs become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    std::uint32_t first = unit(i);
    i += 2;
    if (first >= 0xD800 && first <= 0xDBFF && i + 1 < bytes.size()) {
      std::uint32_t second = unit(i);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        i += 2;
        AppendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        continue;
      }
    }
    AppendUtf8(out, first >= 0xD800 && first <= 0xDFFF ? 0xFFFD : first);
  }
  if (i < bytes.size()) AppendUtf8(out, 0xFFFD);  // a dangling odd byte
  return out;
}

std::string DecodeBody(std::string body) {
  if (body.starts_with("\xEF\xBB\xBF")) return body.substr(3);
  if (body.starts_with("\xFF\xFE")) return Utf16ToUtf8(std::string_view(body).substr(2), false);
  if (body.starts_with("\xFE\xFF")) return Utf16ToUtf8(std::string_view(body).substr(2), true);
  return body;
}

// The red numbers of a single-zero roulette wheel.
constexpr std::array<std::int32_t, 18> kRedNumbers = {1,  3,  5,  7,  9,  12, 14, 16, 18,
                                                      19, 21, 23, 25, 27, 30, 32, 34, 36};

engine::Routine DelayedCall(float time, std::function<void(YmCommon_Functions&)> callback,
                            engine::Ref<YmCommon_Functions> self) {
  co_await engine::WaitSeconds{time};
  if (callback && self) callback(*self);
}

}  // namespace

void YmCommon_Functions::DownloadFile(const std::string& url, const std::string& fullLocation,
                                      std::function<void(float)> callBack01,
                                      std::function<void(bool, std::string)> callBack02) {
  if (DebugEnabled()) Log::Info("Url Show:- " + url);
  net::HttpUrl::Require(url, "DownloadFile");
  struct Record {
    std::function<void(float)> progress;
    std::function<void(bool, std::string)> completion;
    std::int32_t lastPercentage = 0;
  };
  auto record = std::make_shared<Record>(Record{std::move(callBack01), std::move(callBack02), 0});
  backend::WebRequestPump::Client().Download(
      url, fullLocation,
      [record](const net::DownloadProgress& progress) {
        record->lastPercentage = Percentage(progress);
        if (record->progress) record->progress(static_cast<float>(record->lastPercentage));
      },
      [record](const net::DownloadResult& result) {
        // Whole means every announced byte arrived, or, with no length
        // announced, a body that ended cleanly and was not empty.
        const bool whole =
            result.received > 0 && (!result.announced || result.received == *result.announced);
        const bool success = result.ok && whole;
        if (DebugEnabled()) Log::Info(success ? "Success In Download" : "Error In Download");
        if (!record->completion) return;
        if (!result.ok) {
          record->completion(false, result.error);
        } else if (success) {
          record->completion(true, "Success");
        } else {
          record->completion(false, "Network error");
        }
      });
}

bool YmCommon_Functions::ExtractZipFile(std::span<const std::uint8_t> data,
                                        const std::string& outFolder) {
  return archive::ZipExtractor::Extract(data, outFolder, DebugEnabled());
}

bool YmCommon_Functions::ExtractZipFile(std::span<const char> data, const std::string& outFolder) {
  return ExtractZipFile(std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                        outFolder);
}

bool YmCommon_Functions::ExtractZipFileAt(const fs::path& archive, const fs::path& outFolder) {
  try {
    const archive::MappedFile file(archive);
    return ExtractZipFile(file.Bytes(), outFolder.string());
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: ") + error.what());
  } catch (...) {
    Log::Error("Error: cannot unpack " + archive.string());
  }
  return false;
}

void YmCommon_Functions::CreateDirectory(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return;
  fs::create_directories(path, ec);
  if (ec) {
    Log::Error("Error: cannot create folder " + path + ": " + ec.message());
    return;
  }
  Log::Info("Folder created at: " + path);
}

void YmCommon_Functions::DestoryDirectory(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return;
  fs::remove_all(path, ec);
  if (ec) {
    Log::Error("Error: cannot delete folder " + path + ": " + ec.message());
    return;
  }
  Log::Info("Folder deleted: " + path);
}

bool YmCommon_Functions::IsConnectedToInternet(const std::string& resource) {
  // The body is not examined: reading stops as soon as its first chunk
  // arrived, so a long or broken-off body does not hold the probe up.
  const auto response = net::BlockingHttp::Get(resource, 1);
  return response.ok && response.status >= 200 && response.status <= 298;
}

void YmCommon_Functions::setScreen_To_LandScape() {
  auto& settings = engine::Runtime::Current().Settings();
  settings.SetOrientation(engine::ScreenOrientation::LandscapeLeft);
  settings.SetAutorotateToLandscapeLeft(true);
  settings.SetAutorotateToLandscapeRight(true);
  settings.SetAutorotateToPortrait(false);
  settings.SetAutorotateToPortraitUpsideDown(false);
  settings.SetOrientation(engine::ScreenOrientation::AutoRotation);
}

void YmCommon_Functions::setScreen_To_Portrait() {
  auto& settings = engine::Runtime::Current().Settings();
  settings.SetOrientation(engine::ScreenOrientation::Portrait);
  settings.SetAutorotateToPortrait(true);
  settings.SetAutorotateToPortraitUpsideDown(true);
  settings.SetAutorotateToLandscapeLeft(false);
  settings.SetAutorotateToLandscapeRight(false);
  settings.SetOrientation(engine::ScreenOrientation::AutoRotation);
}

void YmCommon_Functions::setScreen_To_Both_Portrait_And_LandScape() {
  auto& settings = engine::Runtime::Current().Settings();
  settings.SetAutorotateToPortrait(true);
  settings.SetAutorotateToPortraitUpsideDown(true);
  settings.SetAutorotateToLandscapeLeft(true);
  settings.SetAutorotateToLandscapeRight(true);
  settings.SetOrientation(engine::ScreenOrientation::AutoRotation);
}

void YmCommon_Functions::StartSecondsCounter(std::function<void(std::int32_t)> pCallback) {
  SecondsCounterCallback = std::move(pCallback);
  Counter = 0;
  IsCounter = true;
  std::erase_if(counterRoutines_, [](const auto& handle) { return !handle.Running(); });
  counterRoutines_.push_back(StartRoutine(CounterRoutine()));
}

void YmCommon_Functions::StopSecondsCounter() {
  IsCounter = false;
  for (const auto& handle : counterRoutines_) StopRoutine(handle);
  counterRoutines_.clear();
}

engine::Routine YmCommon_Functions::CounterRoutine() {
  while (IsCounter) {
    if (SecondsCounterCallback) SecondsCounterCallback(Counter);
    ++Counter;
    co_await engine::WaitSeconds{1.0};
  }
}

void YmCommon_Functions::ExecuteAfterTime(engine::ScreenObject& Obj, float time,
                                          std::function<void(YmCommon_Functions&)> pCallback) {
  YmCommon_Functions& component = Create(Obj);
  component.StartRoutine(DelayedCall(time, std::move(pCallback), &component));
}

YmCommon_Functions& YmCommon_Functions::Create(engine::ScreenObject& obj) {
  return obj.AddComponent<YmCommon_Functions>();
}

void YmCommon_Functions::Destroy(engine::ScreenObject& obj) {
  if (auto* component = obj.GetComponent<YmCommon_Functions>()) component->Component::Destroy();
}

std::shared_ptr<const engine::ObjectTemplate> YmCommon_Functions::LoadTemplate(
    std::string_view pResourceName) {
  return ResourceRegistry::FindTemplate(pResourceName);
}

std::shared_ptr<const backend::RgbaImage> YmCommon_Functions::Load_Image(
    std::string_view pResourceName) {
  return ResourceRegistry::FindImage(pResourceName);
}

std::string YmCommon_Functions::GetApi(const std::string& pUrl) {
  Log::Info(pUrl);
  auto response = net::BlockingHttp::Get(pUrl);
  if (!response.ok) throw std::runtime_error("GetApi: " + response.error);
  if (response.status >= 400) {
    throw std::runtime_error("GetApi: The requested URL returned error: " +
                             std::to_string(response.status));
  }
  return DecodeBody(std::move(response.body));
}

void YmCommon_Functions::CopyToClipboard(const std::string& s) {
  velmora::device::DeviceServices::Current().SetClipboardText(s);
}

engine::Color YmCommon_Functions::Find_Color_of_Number(std::int32_t winningNumber) {
  if (winningNumber == 0) return engine::Color{0, 1, 0, 1};
  if (std::find(kRedNumbers.begin(), kRedNumbers.end(), winningNumber) != kRedNumbers.end()) {
    return engine::Color{1, 0, 0, 1};
  }
  return engine::Color{0, 0, 0, 1};
}

}  // namespace velmora::core
