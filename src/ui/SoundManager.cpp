#include "ui/SoundManager.h"

#include <algorithm>
#include <string>

#include "backend/LoginResponse.h"
#include "storage/YmPreference.h"
#include "ui/Vibration.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
constexpr double kMessageWindowSeconds = 10.0;
constexpr std::int64_t kVibrationMilliseconds = 100;
}  // namespace

engine::Ref<SoundManager> SoundManager::Instance;

SoundManager::SoundManager() {
  RegisterOperation("StopCounter", [this] { StopCounter(); });
}

void SoundManager::OnCreated() { Instance = this; }

void SoundManager::OnFirstFrame() { StopAllSound(); }

void SoundManager::Click_Sound() { Click_Source->Play(); }

void SoundManager::ErrorShow_Sound() { Error_Source->Play(); }

void SoundManager::PopUpShow_Sound() { Alert_Source->Play(); }

void SoundManager::Message_Sound() { Alert_Source->Play(); }

void SoundManager::SayMessage(std::string_view message) { PlaySound(nullptr, message, true); }

void SoundManager::PlaySound(engine::AudioSource* pAudioSource, std::string_view /*message*/,
                             bool isMessage) {
  const std::string stored = storage::YmPreference::GetLoggedInData();
  if (std::all_of(stored.begin(), stored.end(), [](char c) { return c == ' '; })) return;
  if (!backend::LoginResponse::FromJson(stored).sound) return;
  if (isMessage) {
    if (play_Sound) return;
    play_Sound = true;
    Schedule("StopCounter", kMessageWindowSeconds);
    return;
  }
  if (pAudioSource != nullptr) pAudioSource->Play();
}

void SoundManager::StopSound(engine::AudioSource* pAudioSource) {
  if (pAudioSource != nullptr) pAudioSource->Stop();
}

void SoundManager::StopAllSound() {
  StopSound(Click_Source.get());
  StopSound(Error_Source.get());
  StopSound(Alert_Source.get());
}

void SoundManager::Viberate() { Vibration::Vibrate(kVibrationMilliseconds); }

void SoundManager::StopCounter() { play_Sound = false; }

}  // namespace velmora::ui
