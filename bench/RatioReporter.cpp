/*
 * Each reported run is printed by the console reporter first, then its time per iteration is
 * stored under its name and arguments for seconds() and ratio().
 */
#include "RatioReporter.h"

namespace {

std::string nameOf(const benchmark::BenchmarkReporter::Run &run)
{
    const benchmark::BenchmarkName &name = run.run_name;
    // A function with arguments "8" is keyed as its name plus "/8".
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

double secondsOf(const benchmark::BenchmarkReporter::Run &run)
{
    // The time type is empty unless the benchmark was declared to use real time; only then does
    // wall time count.
    const double time
            = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
    // Adjusted times are per iteration in the run's unit, so 250 ns divided by the multiplier 1e9
    // gives 2.5e-7 s.
    return time / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

} // namespace

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred)
            continue;
        const std::string name = nameOf(run);
        // A plain run is kept only if nothing is stored yet, and a later median overwrites it, so
        // with repetitions the median wins.
        if (run.run_type == Run::RT_Iteration && !times.count(name))
            times[name] = secondsOf(run);
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            times[name] = secondsOf(run);
    }
}

double RatioReporter::seconds(const std::string &name) const
{
    const auto found = times.find(name);
    return found == times.end() ? 0 : found->second;
}

double RatioReporter::ratio(const std::string &name, const std::string &peer) const
{
    const double ours = seconds(name);
    const double theirs = seconds(peer);
    // Gives zero when either time is missing, rather than dividing by zero.
    return ours > 0 && theirs > 0 ? ours / theirs : 0;
}
