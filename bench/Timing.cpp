/*
 * Stamps times on the steady clock as nanoseconds in a double and picks order statistics by
 * partial selection rather than a full sort.
 */
#include "Timing.h"

#include <algorithm>
#include <chrono>
#include <utility>

double Timing::nowNs()
{
    return std::chrono::duration<double, std::nano>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

double Timing::secondsSince(double startNs)
{
    return (nowNs() - startNs) * 1e-9;
}

double Timing::medianSeconds(int runs, const std::function<void()> &body)
{
    std::vector<double> seconds;
    seconds.reserve(size_t(runs)); // the one allocation, before the first run
    for (int r = 0; r < runs; ++r) {
        const double start = nowNs();
        body();
        seconds.push_back(secondsSince(start));
    }
    return median(std::move(seconds));
}

double Timing::percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    // The index rounds down, so with 4 samples the median is index 1, the lower middle one.
    const auto at = samples.begin() + std::ptrdiff_t(p * double(samples.size() - 1));
    // Partial selection takes linear time on average.
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

double Timing::median(std::vector<double> samples)
{
    return percentile(std::move(samples), 0.5);
}
