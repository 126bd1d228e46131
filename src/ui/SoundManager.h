#pragma once

#include <string_view>

#include "engine/AudioSource.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace velmora::ui {

// The interface sounds and the short vibration. The play operations play
// their source whatever the player's settings; only PlaySound honours the
// stored `sound` setting. Checks it runs on the main thread.
class SoundManager : public velmora::engine::Component {
 public:
  SoundManager();

  // The process-wide instance, set when the component is created.
  static velmora::engine::Ref<SoundManager> Instance;

  velmora::engine::Ref<velmora::engine::AudioSource> clickSource;
  velmora::engine::Ref<velmora::engine::AudioSource> errorSource;
  velmora::engine::Ref<velmora::engine::AudioSource> alertSource;

  // These four expect their source to be assigned; an unassigned one throws
  // std::logic_error to the caller.
  void PlayClick();
  void PlayError();
  void PlayPopUp();
  void PlayMessage();

  void SayMessage(std::string_view message);
  // Reads the stored session on every call and does nothing without one or
  // with `sound` off. A message opens a 10 s window in which further messages
  // are refused (nothing is spoken); otherwise `audioSource` plays when
  // given. A stored text that is not a session throws RecordError.
  void PlaySound(velmora::engine::AudioSource* audioSource, std::string_view message,
                 bool isMessage);
  void StopSound(velmora::engine::AudioSource* audioSource);
  void StopAllSound();
  // 100 ms, whatever the stored `vibration` setting.
  void Vibrate();

  // True for the 10 s after an accepted message.
  bool MessageWindowOpen() const { return messageWindowOpen_; }

 protected:
  void OnCreated() override;
  void OnFirstFrame() override;

 private:
  void StopCounter();

  bool messageWindowOpen_ = false;
};

}  // namespace velmora::ui
