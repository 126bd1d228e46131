/*
 * Checks the interface components one at a time: button, text, slider, canvas group, transform,
 * audio source and image. Each test creates an object on a fresh runtime, adds the component and
 * calls it directly, comparing what it stores and what its listeners hear. Most effects are
 * immediate; the clock is needed only where a component is destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/AudioSource.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Runtime.h"
#include "engine/Slider.h"
#include "engine/Text.h"
#include "engine/Transform.h"
#include "engine/VirtualClock.h"

namespace velmora::engine {
namespace {

class WidgetTest : public ::testing::Test {
 protected:
  Runtime runtime;
  VirtualClock clock{runtime};
};

TEST_F(WidgetTest, ButtonReachesItsListenersInOrderOnlyWhileItCanBePressed) {
  auto& object = runtime.CreateObject("Button");
  auto& button = object.AddComponent<Button>();
  std::vector<std::string> heard;
  button.AddListener([&] { heard.push_back("first"); });
  button.AddListener([&] { heard.push_back("second"); });
  button.AddListener(nullptr);  // ignored
  EXPECT_EQ(button.ListenerCount(), 2u);

  EXPECT_TRUE(button.Click());
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));

  struct Case {
    const char* what;
    bool active;
    bool enabled;
    bool interactable;
  };
  // Each case switches off exactly one of the three conditions, so a refused click can be put down
  // to that one.
  const Case blocked[] = {{"hidden", false, true, true},
                          {"disabled", true, false, true},
                          {"not interactable", true, true, false}};
  for (const Case& c : blocked) {
    SCOPED_TRACE(c.what);
    object.SetActive(c.active);
    button.SetEnabled(c.enabled);
    button.SetInteractable(c.interactable);
    heard.clear();
    EXPECT_FALSE(button.Click());
    EXPECT_TRUE(heard.empty());
    // Everything is switched back on, or the next case would be blocked for two reasons.
    object.SetActive(true);
    button.SetEnabled(true);
    button.SetInteractable(true);
  }
  button.RemoveAllListeners();
  heard.clear();
  // The result tells whether the press was accepted, not whether anyone heard it.
  EXPECT_TRUE(button.Click());
  EXPECT_TRUE(heard.empty());
}

TEST_F(WidgetTest, ListenerThatHidesTheButtonOrAddsListenersFinishesThePress) {
  auto& object = runtime.CreateObject("Button");
  auto& button = object.AddComponent<Button>();
  int later = 0;
  int added = 0;
  // The first listener hides the button and extends the listener list while the press is going on.
  // The press must still reach the second listener, and stop with those registered when it began.
  button.AddListener([&] {
    object.SetActive(false);
    button.AddListener([&] { ++added; });
  });
  button.AddListener([&] { ++later; });
  EXPECT_TRUE(button.Click());
  EXPECT_EQ(later, 1);
  EXPECT_EQ(added, 0);  // added during the press: heard from the next one
  // A hidden button refuses clicks, so it has to be shown again first.
  object.SetActive(true);
  button.Click();
  // The second press runs the first listener again, which adds another copy. Only the copy from
  // the first press is heard, so the count is 1 and not 2.
  EXPECT_EQ(added, 1);
}

TEST_F(WidgetTest, CaptionIsTheFirstTextOnTheButtonOrBelowIt) {
  auto& object = runtime.CreateObject("Button");
  auto& button = object.AddComponent<Button>();
  EXPECT_EQ(button.Caption(), nullptr);

  auto& icon = object.CreateChild("Icon");
  auto& nested = icon.CreateChild("Badge").AddComponent<Text>("3");
  auto& label = object.CreateChild("Label").AddComponent<Text>("OK");
  // Depth first: the badge under the first child comes before the label.
  EXPECT_EQ(button.Caption(), &nested);
  nested.Destroy();
  // The test runs a frame after Destroy before it expects the caption search to pass over the
  // badge.
  clock.RunFrames(1);
  EXPECT_EQ(button.Caption(), &label);

  // Added last, yet it comes first: the button's own object is searched before its children,
  // whatever the order of creation.
  auto& own = object.AddComponent<Text>("own");
  EXPECT_EQ(button.Caption(), &own);
}

TEST_F(WidgetTest, TextKeepsItsTextAndAlignment) {
  auto& text = runtime.CreateObject("Label").AddComponent<Text>("initial");
  EXPECT_EQ(text.GetText(), "initial");
  text.SetText("");
  EXPECT_EQ(text.GetText(), "");
  text.SetAlignment(HorizontalAlignment::Right, VerticalAlignment::Middle);
  EXPECT_EQ(text.GetHorizontalAlignment(), HorizontalAlignment::Right);
  EXPECT_EQ(text.GetVerticalAlignment(), VerticalAlignment::Middle);
}

TEST_F(WidgetTest, SliderClampsIntoItsRangeAndReportsOnlyChanges) {
  auto& slider = runtime.CreateObject("Slider").AddComponent<Slider>();
  std::vector<float> heard;
  slider.AddListener([&](float value) { heard.push_back(value); });
  // Raising the maximum leaves the value at 0, so nothing is reported and the first value heard is
  // 50.
  slider.SetMaxValue(100.0f);

  struct Case {
    float set;
    float expected;
  };
  const Case cases[] = {{50.0f, 50.0f},
                        {50.0f, 50.0f},  // unchanged: not reported
                        {150.0f, 100.0f},
                        {-3.0f, 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                        {std::numeric_limits<float>::infinity(), 100.0f}};
  for (const Case& c : cases) {
    slider.SetValue(c.set);
    EXPECT_EQ(slider.GetValue(), c.expected) << c.set;
  }
  // Four reports for six calls: the repeated 50 changes nothing, and NaN arrives while the value
  // is 0 and leaves it there. Infinity is clamped like any large number.
  EXPECT_EQ(heard, (std::vector<float>{50.0f, 100.0f, 0.0f, 100.0f}));

  // A lower maximum pulls the value in.
  slider.SetMaxValue(10.0f);
  EXPECT_EQ(slider.GetValue(), 10.0f);
  // Bounds given the wrong way round still make a range.
  slider.SetMinValue(20.0f);
  EXPECT_EQ(slider.GetValue(), 10.0f);
  // The bounds are now minimum 20 and maximum 10, taken as the range 10 to 20. That kept the 10
  // above and cuts 30 down to 20.
  slider.SetValue(30.0f);
  EXPECT_EQ(slider.GetValue(), 20.0f);
}

TEST_F(WidgetTest, CanvasGroupOpacityStaysWithinZeroAndOne) {
  auto& group = runtime.CreateObject("Group").AddComponent<CanvasGroup>();
  EXPECT_EQ(group.GetAlpha(), 1.0f);
  // Each case starts from 0.5; NaN keeps the old value.
  const std::pair<float, float> cases[] = {
      {0.25f, 0.25f}, {-0.1f, 0.0f}, {1.1f, 1.0f}, {std::nanf(""), 0.5f}};
  for (const auto& [set, expected] : cases) {
    // 0.5 is neither limit, so a NaN that was clamped to 0 or 1 would show.
    group.SetAlpha(0.5f);
    group.SetAlpha(set);
    EXPECT_EQ(group.GetAlpha(), expected) << set;
  }
}

TEST_F(WidgetTest, TransformRotationWrapsAndEndlessTurningStaysExact) {
  auto& transform = runtime.CreateObject("Spinner").AddComponent<Transform>();
  EXPECT_EQ(transform.GetLocalScale(), Vector3::One());
  EXPECT_EQ(transform.GetLocalPosition(), Vector3::Zero());

  transform.Rotate(-5.0f);
  EXPECT_EQ(transform.GetRotationZ(), 355.0f);
  // 10000 frames at -5 degrees: -50000 = -139 * 360 + 40.
  for (int i = 1; i < 10000; ++i) transform.Rotate(-5.0f);
  // The exact comparison holds because whole degrees this small have exact float values, and
  // wrapping keeps the stored angle from growing.
  EXPECT_EQ(transform.GetRotationZ(), 40.0f);

  // The last case is the delicate one: -1e-8 + 360 rounds to 360 in a float, which lies outside
  // the range and has to become 0.
  const std::pair<float, float> cases[] = {
      {720.0f, 0.0f}, {-90.0f, 270.0f}, {359.5f, 359.5f}, {-1e-8f, 0.0f}};
  for (const auto& [set, expected] : cases) {
    transform.SetRotationZ(set);
    EXPECT_EQ(transform.GetRotationZ(), expected) << set;
    EXPECT_LT(transform.GetRotationZ(), 360.0f);
  }
  // The last case left the angle at 0, so that is the value kept.
  transform.SetRotationZ(std::numeric_limits<float>::infinity());
  EXPECT_EQ(transform.GetRotationZ(), 0.0f);  // a non-finite angle is ignored
}

TEST_F(WidgetTest, AudioSourceCountsPlaysAndStops) {
  auto& source = runtime.CreateObject("Click").AddComponent<AudioSource>("click.wav");
  EXPECT_EQ(source.Clip(), "click.wav");
  EXPECT_FALSE(source.IsPlaying());
  source.Play();
  source.Play();
  EXPECT_TRUE(source.IsPlaying());
  // A second Play without a Stop in between counts as well, and Stop leaves the count alone.
  EXPECT_EQ(source.PlayCount(), 2);
  source.Stop();
  EXPECT_FALSE(source.IsPlaying());
  EXPECT_EQ(source.PlayCount(), 2);
}

TEST_F(WidgetTest, ImageIsWhiteUntilTinted) {
  auto& image = runtime.CreateObject("Row").AddComponent<Image>();
  EXPECT_EQ(image.GetColor(), Color::White());
  image.SetColor(Color{0.5f, 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(image.GetColor(), (Color{0.5f, 0.0f, 0.0f, 1.0f}));
}

}  // namespace
}  // namespace velmora::engine
