#include "ui/RecentResultsList.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "engine/Image.h"
#include "engine/MainThread.h"
#include "engine/ScreenObject.h"
#include "engine/Text.h"
#include "ui/SoundManager.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {

constexpr std::array<std::string_view, 18> kRed = {"1",  "3",  "5",  "7",  "9",  "12",
                                                   "14", "16", "18", "19", "21", "23",
                                                   "25", "27", "30", "32", "34", "36"};
constexpr std::array<std::string_view, 18> kBlack = {"2",  "4",  "6",  "8",  "10", "11",
                                                     "13", "15", "17", "20", "22", "24",
                                                     "26", "28", "29", "31", "33", "35"};
constexpr std::array<std::string_view, 2> kGreen = {"0", "00"};

constexpr engine::Color kRedColor{0.9411765f, 0.0f, 0.0f, 1.0f};
constexpr engine::Color kBlackColor{0.0f, 0.0f, 0.0f, 1.0f};
constexpr engine::Color kGreenColor{0.0196078f, 0.7176471f, 0.0f, 1.0f};

// 0001-01-01 00:00:00.000 and 9999-12-31 23:59:59.999 UTC, in milliseconds
// since 1970; both are exact as doubles.
constexpr double kFirstMillisecond = -62135596800000.0;
constexpr double kLastMillisecond = 253402300799999.0;

template <size_t N>
bool Contains(const std::array<std::string_view, N>& set, const std::string& text) {
  for (std::string_view entry : set) {
    if (entry == text) return true;
  }
  return false;
}

}  // namespace

engine::Color RecentResultsList::ColorOf(const std::optional<std::string>& winningNumber) {
  if (!winningNumber) return engine::Color::White();
  if (Contains(kRed, *winningNumber)) return kRedColor;
  if (Contains(kBlack, *winningNumber)) return kBlackColor;
  if (Contains(kGreen, *winningNumber)) return kGreenColor;
  return engine::Color::White();
}

std::string RecentResultsList::TimeText(double timeStamp) {
  const double truncated = std::trunc(timeStamp);
  // Checked before the conversion to an integer, which is undefined for
  // values out of its range (and for NaN, which fails both comparisons).
  if (!(truncated >= kFirstMillisecond && truncated <= kLastMillisecond)) {
    throw std::out_of_range("LastGameDataList: time stamp outside the years 1 to 9999");
  }
  const std::chrono::sys_time<std::chrono::milliseconds> instant{
      std::chrono::milliseconds{static_cast<std::int64_t>(truncated)}};
  // Floor, not truncation: -1 ms is the last second of 1969.
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
  // The device's zone may have changed since the last call.
  ::tzset();
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) {
    throw std::out_of_range("LastGameDataList: time stamp has no local time");
  }
  std::ostringstream text;
  text.imbue(std::locale());
  text << std::put_time(&local, "%x %X");
  return text.str();
}

void RecentResultsList::OnFirstFrame() {
  closeButton->AddListener([this] { Close(); });
}

void RecentResultsList::Close() {
  if (SoundManager* sound = SoundManager::Instance.get()) {
    if (engine::AudioSource* click = sound->clickSource.get()) click->Play();
  }
  for (engine::ScreenObject* row : container->Object().Children()) row->Destroy();
  Object().SetActive(false);
}

void RecentResultsList::Show(const std::vector<backend::RecentWinningData>& recentWinningData) {
  engine::CheckMainThread();
  for (const backend::RecentWinningData& entry : recentWinningData) {
    engine::ScreenObject& row = container->Object().Instantiate(rowTemplate);
    row.SetActive(true);
    const engine::Color color = ColorOf(entry.winningNumber);
    const std::string time = TimeText(entry.timeStamp);
    auto* image = row.GetComponent<engine::Image>();
    if (image == nullptr) throw std::runtime_error("LastGameDataList: the row has no image");
    image->SetColor(color);
    bool first = true;
    for (engine::ScreenObject* child : row.Children()) {
      auto* text = child->GetComponent<engine::Text>();
      if (text == nullptr) {
        throw std::runtime_error("LastGameDataList: a child of the row has no text widget");
      }
      if (first) {
        text->SetText(entry.winningNumber.value_or(""));
        text->SetAlignment(engine::HorizontalAlignment::Left, engine::VerticalAlignment::Middle);
        first = false;
      } else {
        text->SetText(time);
        text->SetAlignment(engine::HorizontalAlignment::Right, engine::VerticalAlignment::Middle);
      }
    }
  }
}

}  // namespace velmora::ui
