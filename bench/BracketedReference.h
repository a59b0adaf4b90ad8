#pragma once

// A console reporter that keeps each benchmark's mean time per iteration, for ratios against a
// reference pass timed before and after the work (the second run named "NAME/again"), so that a
// change of machine load during the run moves both sides alike.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

class BracketedReference : public benchmark::ConsoleReporter {
public:
    BracketedReference() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    }

    // The mean of the reference timed before and after; none unless both ran.
    std::optional<double> reference(const std::string& name) const
    {
        const auto first = seconds_.find(name), second = seconds_.find(name + "/again");
        if (first == seconds_.end() || second == seconds_.end()) return std::nullopt;
        const double mean = (first->second + second->second) / 2;
        if (mean <= 0) return std::nullopt;
        return mean;
    }

    // Seconds per iteration of every benchmark that ran, by name.
    const std::map<std::string, double>& seconds() const { return seconds_; }

private:
    std::map<std::string, double> seconds_;
};
