/*
 * Times competing contenders against each other and reduces the samples to comparable figures.
 * runRounds first calibrates an iteration count for each contender, then times them all once per
 * round, storing seconds per iteration. A failing contender ends the run at once and leaves its
 * name in failure. spreadOf summarises one series, while speedRatios pairs two series round by
 * round.
 */
#include "bench_rounds.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vxbench {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds for `count` iterations, or a negative value when one failed.
double timeIterations(const Contender& contender, long count) {
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < count; ++i)
        if (!contender.once()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Iterations for one slice: doubles the count until a run lasts a quarter of
// the slice, then scales. The first call warms caches and the page cache.
long calibrate(const Contender& contender, double sliceSeconds) {
    if (!contender.once()) return 0;
    for (long count = 1;; count *= 2) {
        const double seconds = timeIterations(contender, count);
        if (seconds < 0) return 0;
        if (seconds >= sliceSeconds / 4 || count >= (1L << 20)) {
            const double each = seconds / static_cast<double>(count);
            // With a 0.1 s slice and 1 ms per iteration, doubling stops at 32 (32 ms is past the
            // 25 ms quarter) and the result is 100. The 1e-9 floor prevents division by zero, and
            // the minimum of 1 keeps 0 free to mean failure.
            return std::max(1L, std::lround(sliceSeconds / std::max(each, 1e-9)));
        }
    }
}

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const double at = q * static_cast<double>(sorted.size() - 1);
    const size_t below = static_cast<size_t>(std::floor(at));
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double part = at - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * part;
}

}  // namespace

RoundTimes runRounds(const std::vector<Contender>& contenders, const RoundSettings& settings) {
    RoundTimes times;
    for (const Contender& c : contenders) {
        const long count = calibrate(c, settings.sliceSeconds);
        if (count == 0) {
            times.failure = c.name;
            return times;
        }
        times.iterations.push_back(count);
    }
    times.seconds.assign(contenders.size(), {});
    for (int round = 0; round < settings.rounds; ++round) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            // Odd rounds run in reverse, 0 1 2 then 2 1 0, so steady drift in machine speed
            // doesn't always favour the same position.
            const size_t i = round % 2 == 0 ? k : contenders.size() - 1 - k;
            const double seconds = timeIterations(contenders[i], times.iterations[i]);
            if (seconds < 0) {
                times.failure = contenders[i].name;
                return times;
            }
            times.seconds[i].push_back(seconds / static_cast<double>(times.iterations[i]));
        }
    }
    return times;
}

// Takes a copy because quantile needs sorted values, while the caller's series must keep its round
// order for speedRatios.
Spread spreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.median = quantile(values, 0.5);
    s.q1 = quantile(values, 0.25);
    s.q3 = quantile(values, 0.75);
    s.min = values.front();
    s.max = values.back();
    return s;
}

std::vector<double> speedRatios(const RoundTimes& times, size_t ours, size_t other) {
    std::vector<double> ratios;
    if (ours >= times.seconds.size() || other >= times.seconds.size()) return ratios;
    const std::vector<double>& a = times.seconds[ours];
    const std::vector<double>& b = times.seconds[other];
    // Above 1 means ours is faster: 2 ms against 3 ms gives 1.5. Stopping at the shorter series
    // covers a run that failed partway through a round.
    for (size_t r = 0; r < a.size() && r < b.size(); ++r)
        if (a[r] > 0) ratios.push_back(b[r] / a[r]);
    return ratios;
}

}  // namespace vxbench
