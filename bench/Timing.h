#pragma once

#include <functional>
#include <vector>

// Time for the benchmarks that time themselves, on the steady clock, and the
// order statistics of their samples (the benchmarks on Google Benchmark leave
// it to the library and RatioReporter). Repeated timings follow
// RatioReporter's rule: the median. Any thread.
class Timing
{
public:
    // Nanoseconds since a fixed point of the steady clock.
    static double nowNs();
    // Seconds since `startNs`, a stamp of nowNs().
    static double secondsSince(double startNs);
    // The median of `runs` timings of `body`, in seconds; allocates once, before
    // the first run.
    static double medianSeconds(int runs, const std::function<void()> &body);
    // The sample at share `p` of the sorted samples (0.5 the median, 0.99 the
    // 99th percentile); 0 when there are none.
    static double percentile(std::vector<double> samples, double p);
    static double median(std::vector<double> samples);
};
