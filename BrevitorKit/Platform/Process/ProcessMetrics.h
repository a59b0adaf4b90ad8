#pragma once

#include <cstdint>
#include <filesystem>

namespace BrevitorKit {

// How much memory and processor time the process has used.
struct ProcessMetrics {
    // The private resident memory: (resident − shared) pages × the page size, from statm.
    std::uint64_t footprintBytes = 0;
    // User plus system processor time so far, in seconds.
    double cpuSeconds = 0;

    // The metrics now. The footprint reads `procRoot`/self/statm (0 when it can't be read);
    // the processor time is getrusage's for the process.
    static ProcessMetrics current(const std::filesystem::path& procRoot = "/proc");

    // max(0, to − from processor seconds) / seconds × 100 when seconds > 0, else 0: one full
    // core busy gives 100.
    static double cpuPercent(const ProcessMetrics& from, const ProcessMetrics& to, double seconds);

    bool operator==(const ProcessMetrics&) const = default;
};

} // namespace BrevitorKit
