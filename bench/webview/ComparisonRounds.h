#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace velmora::bench {

// The round trips in the shell's loop against the binding floor, in rounds
// that alternate which goes first, so that the machine's load, which swings
// from run to run, falls on both alike: each round's median and 99th
// percentile of both, their ratios, and the medians over the rounds.
class ComparisonRounds {
 public:
  // One round's figures as the page reports them ({"median", "p99"} in ms);
  // `floor` is null when the floor was not measured in that round.
  void Add(bool loopFirst, const nlohmann::json& loop, const nlohmann::json& floor);
  bool Empty() const { return rounds_.empty(); }
  // Medians over the rounds of the shell's loop's median and p99.
  double LoopMedian() const;
  double LoopP99() const;
  // Medians over the rounds with both figures of the per-round ratios shell's
  // loop / floor; zero when no round has both.
  double RatioMedian() const;
  double RatioP99() const;
  bool HasRatios() const;
  void Print(int tripsPerRound) const;

  static double Median(std::vector<double> values);

 private:
  struct Round {
    bool loopFirst = true;
    bool floor = false;
    double loopMedian = 0, loopP99 = 0, floorMedian = 0, floorP99 = 0;
  };
  std::vector<double> Each(double Round::*figure, bool withFloorOnly) const;
  std::vector<double> Ratios(double Round::*loop, double Round::*floor) const;

  std::vector<Round> rounds_;
};

}  // namespace velmora::bench
