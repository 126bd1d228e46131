#pragma once

#include <gtest/gtest.h>

#include "device/RecordingDevice.h"
#include "engine/AudioSource.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "engine/VirtualClock.h"
#include "support/TempDir.h"
#include "ui/SoundLayout.h"
#include "ui/SoundManager.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace testing {

// A runtime on the virtual clock at 100 frames per second (so times in the
// tests fall on frame boundaries), a data directory, the recording device,
// and a SoundManager whose three sources are assigned.
class UiFixture : public ::testing::Test {
 protected:
  UiFixture() : previousDevice_(velmora::device::DeviceServices::SetCurrent(&device)) {
    runtime.Settings().SetTargetFrameRate(100);
    const auto sounds = SoundLayout::Build(runtime.CreateObject("Sounds"));
    soundManager = sounds.manager;
    click = sounds.click;
    error = sounds.error;
    popUp = sounds.alert;
  }
  ~UiFixture() override { velmora::device::DeviceServices::SetCurrent(previousDevice_); }

  // Runs frames until the scaled time reaches `seconds` since the start.
  void RunTo(double seconds) {
    while (runtime.Time() < seconds - 1e-9) clock.RunFrames(1);
  }

  velmora::testing::TempDir data;
  velmora::device::RecordingDevice device;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  SoundManager* soundManager = nullptr;
  engine::AudioSource* click = nullptr;
  engine::AudioSource* error = nullptr;
  engine::AudioSource* popUp = nullptr;

 private:
  velmora::device::DeviceServices* previousDevice_;
};

}  // namespace testing
}  // namespace velmora::ui
