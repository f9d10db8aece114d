#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// Collects the time per iteration of each benchmark to print ratios at the
// end: the median of repetitions when there are several, else the one run;
// CPU time, which a busy machine disturbs less than wall time. Run with
// --benchmark_repetitions=N on a busy machine.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // Time of `name`, 0 when it did not run.
    double time(const std::string &name) const;

    std::map<std::string, double> times;
};
