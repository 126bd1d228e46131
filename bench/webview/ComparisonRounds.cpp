/*
 * Keeps one record per round and reduces them to medians on demand. Add copies the figures out of
 * the page's JSON, Each and Ratios pick one column or the quotient of two through member pointers,
 * and Median reduces what they return. Nothing is cached, so the figures and Print always reflect
 * the rounds added so far.
 */
#include "ComparisonRounds.h"

#include <algorithm>
#include <cstdio>

namespace velmora::bench {

void ComparisonRounds::Add(bool loopFirst, const nlohmann::json& loop,
                           const nlohmann::json& floor) {
  Round round;
  round.loopFirst = loopFirst;
  // `loop` has to be an object, as value() throws on any other type; a missing key counts as 0.
  round.loopMedian = loop.value("median", 0.0);
  round.loopP99 = loop.value("p99", 0.0);
  // Without a floor object the floor figures stay 0, and this flag keeps them out of the floor
  // medians and ratios.
  round.floor = floor.is_object();
  if (round.floor) {
    round.floorMedian = floor.value("median", 0.0);
    round.floorP99 = floor.value("p99", 0.0);
  }
  rounds_.push_back(round);
}

// Takes a copy, as it sorts. An even count averages the middle two: 10, 1, 3, 2 sorts to 1, 2, 3,
// 10 and gives 2.5.
double ComparisonRounds::Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> ComparisonRounds::Each(double Round::*figure, bool withFloorOnly) const {
  std::vector<double> values;
  for (const Round& round : rounds_) {
    if (!withFloorOnly || round.floor) values.push_back(round.*figure);
  }
  return values;
}

std::vector<double> ComparisonRounds::Ratios(double Round::*loop, double Round::*floor) const {
  std::vector<double> values;
  for (const Round& round : rounds_) {
    // Divides within a round, before any median, so both figures share the same load. Loops 2 and
    // 6 over floors 1 and 2 give 2 and 3, median 2.5. A floor of 0 is left out, as it can't
    // divide.
    if (round.floor && round.*floor > 0) values.push_back(round.*loop / round.*floor);
  }
  return values;
}

double ComparisonRounds::LoopMedian() const { return Median(Each(&Round::loopMedian, false)); }
double ComparisonRounds::LoopP99() const { return Median(Each(&Round::loopP99, false)); }

double ComparisonRounds::RatioMedian() const {
  return Median(Ratios(&Round::loopMedian, &Round::floorMedian));
}

double ComparisonRounds::RatioP99() const {
  return Median(Ratios(&Round::loopP99, &Round::floorP99));
}

bool ComparisonRounds::HasRatios() const {
  return !Ratios(&Round::loopMedian, &Round::floorMedian).empty();
}

void ComparisonRounds::Print(int tripsPerRound) const {
  std::printf("shell's loop against the floor, %zu rounds of %d trips each, both browsers open\n",
              rounds_.size(), tripsPerRound);
  std::printf("  round first   loop p50 loop p99  floor p50 floor p99  ratio p50 ratio p99 (ms)\n");
  int number = 1;
  for (const Round& round : rounds_) {
    std::printf("  %5d %-5s  %8.3f %8.3f", number++, round.loopFirst ? "loop" : "floor",
                round.loopMedian, round.loopP99);
    if (round.floor) {
      std::printf("  %9.3f %9.3f  %9.2f %9.2f\n", round.floorMedian, round.floorP99,
                  round.loopMedian / round.floorMedian, round.loopP99 / round.floorP99);
    } else {
      std::printf("  floor not measured\n");
    }
  }
  std::printf("  medians of the rounds  %8.3f %8.3f  %9.3f %9.3f  %9.2f %9.2f\n", LoopMedian(),
              LoopP99(), Median(Each(&Round::floorMedian, true)),
              Median(Each(&Round::floorP99, true)), RatioMedian(), RatioP99());
}

}  // namespace velmora::bench
