#include "RatioReporter.h"

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred)
            continue;
        if (run.run_type == Run::RT_Iteration && !times.count(run.run_name.str()))
            times[run.run_name.str()] = run.GetAdjustedCPUTime();
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            times[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
}

double RatioReporter::time(const std::string &name) const
{
    const auto found = times.find(name);
    return found == times.end() ? 0 : found->second;
}
