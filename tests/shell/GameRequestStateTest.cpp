#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "shell/GameRequestState.h"

namespace velmora::shell {
namespace {

TEST(GameRequestStateTest, OneRequestIsOpenAtATimeUntilItsAnswer) {
  GameRequestState state;
  EXPECT_FALSE(state.IsBusy());
  EXPECT_TRUE(state.Begin());
  EXPECT_FALSE(state.Begin());  // refused, and the open one stays open
  EXPECT_TRUE(state.IsBusy());
  state.Answer();
  EXPECT_FALSE(state.IsBusy());
  EXPECT_TRUE(state.Begin());
  // Reporting progress never answers the request.
  EXPECT_EQ(state.StepToReport(10), 10);
  EXPECT_TRUE(state.IsBusy());
}

TEST(GameRequestStateTest, OnlyExactStepsAreReportedAndNoneTwiceInARow) {
  GameRequestState state;
  EXPECT_EQ(state.LastReportedStep(), -1);
  struct Row {
    float percent;
    std::optional<int> step;
  };
  const std::vector<Row> rows = {
      {0, std::nullopt},
      {9.99f, std::nullopt},
      {10, 10},
      {10, std::nullopt},
      {10.5f, std::nullopt},
      {30, 30},
      {30, std::nullopt},
      {100, 100},
      {110, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(state.StepToReport(row.percent), row.step) << row.percent;
  EXPECT_EQ(state.LastReportedStep(), 100);
}

TEST(GameRequestStateTest, ANewDownloadReportsItsStepsFromTheStart) {
  GameRequestState state;
  EXPECT_EQ(state.StepToReport(10), 10);
  EXPECT_EQ(state.StepToReport(10), std::nullopt);
  state.RestartSteps();
  EXPECT_EQ(state.LastReportedStep(), -1);
  EXPECT_EQ(state.StepToReport(10), 10);
}

}  // namespace
}  // namespace velmora::shell
