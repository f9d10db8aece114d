#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// Prints the runs as the console reporter does and keeps each benchmark's
// time per iteration, by its name and arguments, for the ratios against its
// peer that the program prints at the end. One rule for every benchmark: the
// median of its repetitions when there are several, else its one run. On a
// busy machine run with --benchmark_repetitions=N: a burst of load moves the
// median by one place at most, where the best of N rewards whichever side the
// load happened to miss. CPU time, which load disturbs less than wall time,
// unless the benchmark is declared to measure real time.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // Seconds per iteration of `name`, 0 when it did not run.
    double seconds(const std::string &name) const;
    // Time of `name` over the time of `peer`, 0 when either did not run.
    double ratio(const std::string &name, const std::string &peer) const;

private:
    std::map<std::string, double> times;
};
