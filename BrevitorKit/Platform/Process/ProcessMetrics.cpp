/*
 * Takes a snapshot of the process's private memory and total processor time; two snapshots and the
 * seconds between them give a processor percentage. A figure that cannot be read is left at 0 and
 * raises no error.
 */
#include "BrevitorKit/Platform/Process/ProcessMetrics.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace BrevitorKit {

namespace {

// The resident and shared page counts, the second and third fields of statm.
std::uint64_t footprint(const std::filesystem::path& procRoot)
{
    std::ifstream file(procRoot / "self" / "statm");
    std::string line;
    if (!file || !std::getline(file, line) || line.size() > 4096) return 0;
    std::uint64_t fields[3] = {0, 0, 0};
    const char* at = line.data();
    const char* end = line.data() + line.size();
    // The first field is parsed only to get past it. from_chars skips no spaces itself, hence the
    // inner loop.
    for (auto& field : fields) {
        while (at < end && *at == ' ') ++at;
        const auto [next, error] = std::from_chars(at, end, field);
        if (error != std::errc()) return 0;
        at = next;
    }
    const long page = sysconf(_SC_PAGESIZE);
    const auto [resident, shared] = std::pair(fields[1], fields[2]);
    // The counts are unsigned, so a larger shared count would wrap. With 4096-byte pages, 1000
    // resident and 400 shared give 2,457,600 bytes.
    if (page <= 0 || shared > resident) return 0;
    const std::uint64_t pages = resident - shared;
    if (pages > UINT64_MAX / std::uint64_t(page)) return 0;
    return pages * std::uint64_t(page);
}

} // namespace

ProcessMetrics ProcessMetrics::current(const std::filesystem::path& procRoot)
{
    ProcessMetrics metrics;
    metrics.footprintBytes = footprint(procRoot);
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        metrics.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000000;
    return metrics;
}

double ProcessMetrics::cpuPercent(const ProcessMetrics& from, const ProcessMetrics& to, double seconds)
{
    // Put as a negation so that NaN gives 0 too.
    if (!(seconds > 0)) return 0;
    // Half a second of work over 2 seconds gives 25; two full cores give 200.
    return std::max(0.0, to.cpuSeconds - from.cpuSeconds) / seconds * 100;
}

} // namespace BrevitorKit
