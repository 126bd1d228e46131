/*
 * Feeds winning numbers and timestamps to a list that copies a row template for each entry, then
 * checks the colour, texts and alignment of the rows under its container. In a row the root image
 * takes the colour, the first child the number and each later child the time. Show appends and
 * never clears; the close button removes the rows and hides the panel. Show works entry by entry,
 * so an exception leaves the earlier rows finished and the failing one as far as it got.
 */
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Text.h"
#include "engine/Transform.h"
#include "support/LocalTimeZone.h"
#include "ui/RecentResultsList.h"
#include "ui/UiFixture.h"

namespace velmora::ui {
namespace {

using velmora::testing::LocalTimeZone;

// Passing nullopt stands for an entry that has no number, which is distinct from an empty one.
backend::RecentWinningData Result(std::optional<std::string> number, double timeStamp = 0.0) {
  backend::RecentWinningData data;
  data.winningNumber = std::move(number);
  data.timeStamp = timeStamp;
  return data;
}

// A row: an image on its root, then `texts` children with a text each.
engine::ObjectTemplate RowTemplate(int texts, bool lastChildWithoutText = false) {
  return {"Row", false, [texts, lastChildWithoutText](engine::ScreenObject& row) {
            row.AddComponent<engine::Image>();
            for (int i = 0; i < texts; ++i) {
              row.CreateChild("Cell" + std::to_string(i)).AddComponent<engine::Text>("template");
            }
            // A child without a Text component, placed last so that the cells before it are filled
            // before Show reaches it.
            if (lastChildWithoutText) row.CreateChild("Divider");
          }};
}

class RecentResultsListTest : public testing::UiFixture {
 protected:
  RecentResultsListTest() {
    auto& panel = runtime.CreateObject("Results");
    panelObj = &panel;
    list = &panel.AddComponent<RecentResultsList>();
    list->rowTemplate = RowTemplate(2);
    list->container = &panel.CreateChild("Rows").AddComponent<engine::Transform>();
    list->closeButton = &panel.CreateChild("Close").AddComponent<engine::Button>();
    clock.RunFrames(1);
  }

  // Rows are counted as children of the container, so the Close button beside it is not included.
  size_t RowCount() const { return list->container->Object().ChildCount(); }
  engine::ScreenObject& Row(size_t index) const { return list->container->Object().Child(index); }
  engine::Color RowColor(size_t index) const {
    return Row(index).GetComponent<engine::Image>()->GetColor();
  }
  const engine::Text& Cell(size_t row, size_t cell) const {
    return *Row(row).Child(cell).GetComponent<engine::Text>();
  }

  // Fixes the local zone for the whole test, since the expected times would otherwise depend on
  // the machine running it.
  LocalTimeZone utc{"UTC0"};
  engine::ScreenObject* panelObj = nullptr;
  RecentResultsList* list = nullptr;
};

const engine::Color kRed{0.9411765f, 0.0f, 0.0f, 1.0f};
const engine::Color kBlack{0.0f, 0.0f, 0.0f, 1.0f};
const engine::Color kGreen{0.0196078f, 0.7176471f, 0.0f, 1.0f};
const engine::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};

TEST_F(RecentResultsListTest, RowColourComesFromTheExactText) {
  struct Case {
    std::optional<std::string> number;
    engine::Color color;
  };
  // The text is compared as it stands and is not parsed: "1" is red, but "01" and " 1" are white
  // although both would parse to 1. "00" is green as an entry of its own, while "000" is not. "O"
  // is the letter, not a zero.
  const Case cases[] = {
      {"0", kGreen},  {"00", kGreen},         {"1", kRed},    {"36", kRed},    {"19", kRed},
      {"2", kBlack},  {"35", kBlack},         {"10", kBlack}, {"37", kWhite},  {"01", kWhite},
      {" 1", kWhite}, {"1 ", kWhite},         {"", kWhite},   {"000", kWhite}, {"-1", kWhite},
      {"O", kWhite},  {std::nullopt, kWhite},
  };
  std::vector<backend::RecentWinningData> entries;
  for (const Case& c : cases) entries.push_back(Result(c.number));
  list->Show(entries);
  ASSERT_EQ(RowCount(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].number.value_or("(none)"));
    EXPECT_EQ(RowColor(i), cases[i].color);
    EXPECT_TRUE(Row(i).ActiveSelf());
    // A missing number is shown as empty text, so the "template" text never remains in a finished
    // row.
    EXPECT_EQ(Cell(i, 0).GetText(), cases[i].number.value_or(""));
  }
  // 240/255 and 5/255, 183/255 on the usual scale.
  EXPECT_NEAR(kRed.r * 255.0f, 240.0f, 1e-4);
  EXPECT_NEAR(kGreen.r * 255.0f, 5.0f, 1e-4);
  EXPECT_NEAR(kGreen.g * 255.0f, 183.0f, 1e-4);
}

TEST_F(RecentResultsListTest, NumberSitsLeftAndTheLocalTimeRight) {
  list->Show({Result("7", 0.0)});
  ASSERT_EQ(RowCount(), 1u);
  EXPECT_EQ(Cell(0, 0).GetText(), "7");
  EXPECT_EQ(Cell(0, 0).GetHorizontalAlignment(), engine::HorizontalAlignment::Left);
  EXPECT_EQ(Cell(0, 0).GetVerticalAlignment(), engine::VerticalAlignment::Middle);
  EXPECT_EQ(Cell(0, 1).GetText(), "01/01/70 00:00:00");
  EXPECT_EQ(Cell(0, 1).GetHorizontalAlignment(), engine::HorizontalAlignment::Right);
  EXPECT_EQ(Cell(0, 1).GetVerticalAlignment(), engine::VerticalAlignment::Middle);
}

TEST_F(RecentResultsListTest, TimeStampIsTruncatedToWholeMillisecondsAndShownInLocalTime) {
  struct Case {
    double timeStamp;
    const char* zone;
    const char* text;
  };
  // Two roundings differ in direction. The fraction of a millisecond is dropped toward zero, but
  // the whole milliseconds are then floored to a second: -1.5 becomes -1 ms, which belongs to
  // 23:59:59 and not to 00:00:00. Zone strings follow the POSIX sign, where the offset is what
  // must be added to reach UTC, so XST-5:30 is five and a half hours ahead and YST8 is eight hours
  // behind.
  const Case cases[] = {
      {0.0, "UTC0", "01/01/70 00:00:00"},
      {0.0, "XST-5:30", "01/01/70 05:30:00"},  // half an hour zones too
      {0.0, "YST8", "12/31/69 16:00:00"},
      {1999.9, "UTC0", "01/01/70 00:00:01"},  // 1999 ms, not rounded to 2000
      {2000.0, "UTC0", "01/01/70 00:00:02"},
      {-0.9, "UTC0", "01/01/70 00:00:00"},  // toward zero, not down
      {-1.5, "UTC0", "12/31/69 23:59:59"},  // -1 ms is in the last second of 1969
      {1700000000123.7, "UTC0", "11/14/23 22:13:20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeStamp) + " in " + c.zone);
    // Replaces the fixture's zone for this case only; TimeText has to pick up the change on its
    // next call.
    LocalTimeZone zone(c.zone);
    EXPECT_EQ(RecentResultsList::TimeText(c.timeStamp), c.text);
  }
}

TEST_F(RecentResultsListTest, TimeStampOutsideTheYearsOneTo9999IsARangeError) {
  // The first two values are one millisecond outside either end. The huge, infinite and NaN values
  // must be rejected before a conversion to an integer, which would be undefined for them.
  const double outside[] = {-62135596800001.0,
                            253402300800000.0,
                            1e300,
                            -1e300,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (double timeStamp : outside) {
    EXPECT_THROW(RecentResultsList::TimeText(timeStamp), std::out_of_range) << timeStamp;
  }
  // The first and last milliseconds of the range are fine, and so is a
  // fraction beyond the last one, which truncation brings back.
  EXPECT_NO_THROW(RecentResultsList::TimeText(-62135596800000.0));
  EXPECT_NO_THROW(RecentResultsList::TimeText(253402300799999.0));
  // Truncation toward zero turns this into -62135596800000, the first millisecond in range, so the
  // range check has to follow the truncation.
  EXPECT_NO_THROW(RecentResultsList::TimeText(-62135596800000.5));
}

TEST_F(RecentResultsListTest, RangeErrorStopsShowAtItsEntry) {
  const std::vector<backend::RecentWinningData> entries = {Result("1", 0.0), Result("2", 1e20),
                                                           Result("3", 0.0)};
  EXPECT_THROW(list->Show(entries), std::out_of_range);
  // The row for the second entry was already added when its time failed, and the third entry was
  // never reached.
  ASSERT_EQ(RowCount(), 2u);
  EXPECT_EQ(RowColor(0), kRed);
  EXPECT_EQ(Cell(0, 1).GetText(), "01/01/70 00:00:00");
  // The failing entry's row stays as copied from the template.
  EXPECT_TRUE(Row(1).ActiveSelf());
  EXPECT_EQ(RowColor(1), kWhite);
  // The number cell is untouched too, so the time text is worked out before anything is written to
  // the row.
  EXPECT_EQ(Cell(1, 0).GetText(), "template");
  EXPECT_EQ(Cell(1, 1).GetText(), "template");
}

TEST_F(RecentResultsListTest, ChildWithoutATextStopsShowAtThatChild) {
  list->rowTemplate = RowTemplate(1, true);
  EXPECT_THROW(list->Show({Result("5", 0.0), Result("6", 0.0)}), std::runtime_error);
  // The first row got its colour and number before the Divider threw; the second entry got no row.
  ASSERT_EQ(RowCount(), 1u);
  EXPECT_EQ(RowColor(0), kRed);
  EXPECT_EQ(Cell(0, 0).GetText(), "5");
}

TEST_F(RecentResultsListTest, EveryChildAfterTheFirstGetsTheSameTimeText) {
  list->rowTemplate = RowTemplate(3);
  list->Show({Result("00", 2000.0)});
  EXPECT_EQ(Cell(0, 0).GetText(), "00");
  EXPECT_EQ(Cell(0, 1).GetText(), "01/01/70 00:00:02");
  EXPECT_EQ(Cell(0, 2).GetText(), "01/01/70 00:00:02");
  EXPECT_EQ(Cell(0, 2).GetHorizontalAlignment(), engine::HorizontalAlignment::Right);
}

TEST_F(RecentResultsListTest, RowsAccumulateUntilCloseRemovesThemAndHidesThePanel) {
  list->Show({});
  EXPECT_EQ(RowCount(), 0u);
  const std::vector<backend::RecentWinningData> three = {Result("1"), Result("0"), Result("22")};
  list->Show(three);
  list->Show(three);
  // Three rows from each call, so index 3 is the first row of the second call.
  ASSERT_EQ(RowCount(), 6u);
  EXPECT_EQ(Cell(3, 0).GetText(), "1");  // in list order, after the earlier rows

  ASSERT_TRUE(list->closeButton->Click());
  EXPECT_EQ(click->PlayCount(), 1);
  EXPECT_FALSE(panelObj->ActiveSelf());
  // The row count is checked only after a frame has passed, so removal need not be complete when
  // Click returns.
  clock.RunFrames(1);
  EXPECT_EQ(RowCount(), 0u);

  panelObj->SetActive(true);  // showing it again is the caller's
  list->Show({Result("9")});
  EXPECT_EQ(RowCount(), 1u);
}

}  // namespace
}  // namespace velmora::ui
