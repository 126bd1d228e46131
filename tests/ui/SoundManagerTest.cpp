/*
 * Exercises the sound manager and vibration against recorded play counts, a stored session and a
 * recording device. The direct Play methods and Vibrate ignore the session, while PlaySound and
 * SayMessage read its sound flag and do nothing unless it is true. An accepted message opens a
 * ten-second window that blocks further ones, timed on the fixture's clock. Tests write the
 * session through PreferenceStore before calling, since the manager takes the setting from there.
 */
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/RecordError.h"
#include "storage/PreferenceStore.h"
#include "ui/UiFixture.h"
#include "ui/Vibration.h"

namespace velmora::ui {
namespace {

using velmora::device::RecordingDevice;

class SoundManagerTest : public testing::UiFixture {
 protected:
  // The manager stops its sources at its first frame; running that frame here keeps it from
  // cutting off what a test plays.
  SoundManagerTest() { clock.RunFrames(1); }

  int PlaysOf(const engine::AudioSource& source) const { return source.PlayCount(); }
};

TEST_F(SoundManagerTest, BecomesTheInstanceAndStopsEverySourceBeforeItsFirstFrame) {
  // A second runtime gives a manager whose first frame has not happened yet. The directory is
  // declared first so that it outlives the runtime using it.
  velmora::testing::TempDir otherData;
  engine::Runtime other{otherData.Path()};
  engine::VirtualClock otherClock{other};
  auto& object = other.CreateObject("Sounds");
  auto& playing = object.CreateChild("Click").AddComponent<engine::AudioSource>();
  playing.Play();
  auto& manager = object.AddComponent<SoundManager>();
  manager.clickSource = &playing;  // the other two stay unassigned
  // The manager added last takes over Instance, even though the fixture already has one.
  EXPECT_EQ(SoundManager::Instance.get(), &manager);
  EXPECT_TRUE(playing.IsPlaying());
  otherClock.RunFrames(1);
  EXPECT_FALSE(playing.IsPlaying());
}

TEST_F(SoundManagerTest, PlayOperationsPlayTheirSourceWhateverTheStoredSetting) {
  storage::PreferenceStore::SetLoggedInData(R"({"sound":false,"vibration":false})");
  soundManager->PlayClick();
  soundManager->PlayError();
  soundManager->PlayPopUp();
  soundManager->PlayMessage();
  EXPECT_EQ(PlaysOf(*click), 1);
  EXPECT_EQ(PlaysOf(*error), 1);
  // PlayPopUp and PlayMessage share this source, hence two plays.
  EXPECT_EQ(PlaysOf(*popUp), 2);

  soundManager->errorSource = nullptr;
  // Playing an unassigned source is an error, whereas PlaySound and StopSound accept null and do
  // nothing.
  EXPECT_THROW(soundManager->PlayError(), std::logic_error);
}

TEST_F(SoundManagerTest, PlaySoundHonoursTheStoredSessionOnEveryCall) {
  struct Case {
    const char* what;
    std::optional<std::string> stored;  // nullopt: no session file
    bool plays;
  };
  const Case cases[] = {
      {"no session", std::nullopt, false},
      {"empty session", "", false},
      {"only spaces", "    ", false},
      {"sound off", R"({"sound":false,"playerId":"p1"})", false},
      {"sound not given", R"({"playerId":"p1"})", false},
      {"sound on", R"({"sound":true})", true},
      {"sound on, padded", R"(  { "sound" : true }  )", true},
  };
  // One manager goes through all cases, so a setting remembered from an earlier call would fail
  // the later ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored) {
      storage::PreferenceStore::SetLoggedInData(*c.stored);
    } else {
      storage::PreferenceStore::RemoveLoggedInData();
    }
    // Play counts add up over the cases, so only the difference belongs to this one.
    const int before = PlaysOf(*error);
    soundManager->PlaySound(error, "", false);
    EXPECT_EQ(PlaysOf(*error) - before, c.plays ? 1 : 0);
    soundManager->PlaySound(nullptr, "", false);  // no source: nothing, whatever the setting
  }
}

TEST_F(SoundManagerTest, StoredTextThatIsNotASessionFailsToTheCaller) {
  storage::PreferenceStore::SetLoggedInData("not json");
  // The session is parsed before the source is touched, so bad text reaches the caller and nothing
  // plays.
  EXPECT_THROW(soundManager->PlaySound(click, "", false), backend::RecordError);
  EXPECT_EQ(PlaysOf(*click), 0);
}

TEST_F(SoundManagerTest, MessagesOpenATenSecondWindowThatRefusesFurtherMessages) {
  storage::PreferenceStore::SetLoggedInData(R"({"sound":true})");
  // The constructor has already run a frame, so the clock is no longer at zero and the window is
  // measured from here.
  const double start = runtime.Time();
  soundManager->SayMessage("Your turn");
  EXPECT_TRUE(soundManager->MessageWindowOpen());

  RunTo(start + 5.0);
  // Had this restarted the ten seconds, the window would last until start + 15 and the check at
  // start + 10 would fail.
  soundManager->SayMessage("Refused");  // must not extend the window
  RunTo(start + 9.99);
  EXPECT_TRUE(soundManager->MessageWindowOpen());
  RunTo(start + 10.0);
  EXPECT_FALSE(soundManager->MessageWindowOpen());

  soundManager->SayMessage("Accepted again");
  EXPECT_TRUE(soundManager->MessageWindowOpen());
  // A message plays nothing itself.
  EXPECT_EQ(PlaysOf(*click) + PlaysOf(*error) + PlaysOf(*popUp), 0);
}

TEST_F(SoundManagerTest, MessageWithSoundOffOpensNoWindow) {
  storage::PreferenceStore::SetLoggedInData(R"({"sound":false})");
  soundManager->SayMessage("Quiet");
  soundManager->PlaySound(popUp, "Quiet", true);
  EXPECT_FALSE(soundManager->MessageWindowOpen());
  // StopCounter must not be left pending either: no window was opened for it to close.
  EXPECT_FALSE(soundManager->IsScheduled("StopCounter"));
}

TEST_F(SoundManagerTest, StopAllSoundStopsEveryAssignedSourceAndSkipsTheRest) {
  click->Play();
  popUp->Play();
  // An unassigned source in the middle must not keep StopAllSound from reaching the others.
  soundManager->errorSource = nullptr;
  soundManager->StopAllSound();
  EXPECT_FALSE(click->IsPlaying());
  EXPECT_FALSE(popUp->IsPlaying());
  error->Play();
  soundManager->StopSound(nullptr);
  EXPECT_TRUE(error->IsPlaying());
  soundManager->StopSound(error);
  EXPECT_FALSE(error->IsPlaying());
}

TEST_F(SoundManagerTest, ViberateIsOneHundredMillisecondsWhateverTheStoredSetting) {
  storage::PreferenceStore::SetLoggedInData(R"({"vibration":false})");
  soundManager->Vibrate();
  Vibration::Vibrate(250);
  // The device records arguments as text, and the manager's fixed 100 comes before the 250 passed
  // directly.
  EXPECT_EQ(device.CallsNamed("vibrate"),
            (std::vector<RecordingDevice::Call>{{"vibrate", {"100"}}, {"vibrate", {"250"}}}));
}

TEST_F(SoundManagerTest, VibrationFailuresGoToTheCaller) {
  device.failingMethod = "vibrate";
  EXPECT_THROW(soundManager->Vibrate(), std::runtime_error);
  // With no current device the error is a logic_error, distinct from the runtime_error of a device
  // that fails. The current device is global, so it is put back below.
  velmora::device::DeviceServices::SetCurrent(nullptr);
  EXPECT_THROW(Vibration::Vibrate(100), std::logic_error);
  velmora::device::DeviceServices::SetCurrent(&device);
}

}  // namespace
}  // namespace velmora::ui
