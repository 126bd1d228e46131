#include "ui/SoundManager.h"

#include <algorithm>
#include <string>

#include "backend/LoginResponse.h"
#include "engine/MainThread.h"
#include "storage/PreferenceStore.h"
#include "ui/Vibration.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
constexpr double kMessageWindowSeconds = 10.0;
constexpr std::int64_t kVibrationMilliseconds = 100;
}  // namespace

engine::Ref<SoundManager> SoundManager::Instance;

SoundManager::SoundManager() {
  engine::CheckMainThread();
  RegisterOperation("StopCounter", [this] { StopCounter(); });
}

void SoundManager::OnCreated() { Instance = this; }

void SoundManager::OnFirstFrame() { StopAllSound(); }

void SoundManager::PlayClick() { clickSource->Play(); }

void SoundManager::PlayError() { errorSource->Play(); }

void SoundManager::PlayPopUp() { alertSource->Play(); }

void SoundManager::PlayMessage() { alertSource->Play(); }

void SoundManager::SayMessage(std::string_view message) { PlaySound(nullptr, message, true); }

void SoundManager::PlaySound(engine::AudioSource* audioSource, std::string_view /*message*/,
                             bool isMessage) {
  engine::CheckMainThread();
  const std::string stored = storage::PreferenceStore::GetLoggedInData();
  if (std::all_of(stored.begin(), stored.end(), [](char c) { return c == ' '; })) return;
  if (!backend::LoginResponse::FromJson(stored).sound) return;
  if (isMessage) {
    if (messageWindowOpen_) return;
    messageWindowOpen_ = true;
    Schedule("StopCounter", kMessageWindowSeconds);
    return;
  }
  if (audioSource != nullptr) audioSource->Play();
}

void SoundManager::StopSound(engine::AudioSource* audioSource) {
  engine::CheckMainThread();
  if (audioSource != nullptr) audioSource->Stop();
}

void SoundManager::StopAllSound() {
  engine::CheckMainThread();
  StopSound(clickSource.get());
  StopSound(errorSource.get());
  StopSound(alertSource.get());
}

void SoundManager::Vibrate() { Vibration::Vibrate(kVibrationMilliseconds); }

void SoundManager::StopCounter() { messageWindowOpen_ = false; }

}  // namespace velmora::ui
