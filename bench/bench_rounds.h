// How the contenders of one case are timed: side by side in alternating
// rounds, so that a neighbour's burst of load on a shared machine falls on
// both of them and cancels in their ratio, rather than on one contender's
// whole measurement.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vxbench {

struct Contender {
    std::string name;
    std::function<bool()> once;  // one load or save; false when it failed
};

struct RoundSettings {
    int rounds = 11;
    double sliceSeconds = 0.08;  // each contender's share of a round
};

// Seconds per iteration, [contender][round]. Each contender's iteration
// count is calibrated once so that its slice of a round lasts about
// sliceSeconds (at least one iteration).
struct RoundTimes {
    std::vector<std::vector<double>> seconds;
    std::vector<long> iterations;
    std::string failure;  // the contender that failed, if one did
};

// Round r runs the contenders in their order when r is even and in reverse
// when it is odd, so that none always goes first (or straight after another).
RoundTimes runRounds(const std::vector<Contender>& contenders, const RoundSettings& settings);

// Quartiles by linear interpolation between the sorted values.
struct Spread {
    double median = 0, q1 = 0, q3 = 0, min = 0, max = 0;
};
Spread spreadOf(std::vector<double> values);

// Per-round ratios of the speeds of contender `ours` and contender `other`
// (the other's time over ours: above 1 when ours is faster).
std::vector<double> speedRatios(const RoundTimes& times, size_t ours, size_t other);

}  // namespace vxbench
