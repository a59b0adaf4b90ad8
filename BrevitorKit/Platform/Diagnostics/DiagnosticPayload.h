#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// What the crash and hang monitor hands over at a launch after the event: the diagnostics of
// one earlier run. Each carries its call-stack tree and itself as JSON, in the form
// Diagnostics::topFrames reads ("callStacks", "threadAttributed", "callStackRootFrames",
// "binaryName", "offsetIntoBinaryTextSegment", "subFrames").
struct DiagnosticPayload {
    struct Crash {
        // Linux records carry no exception type; the signal is this system's number.
        std::optional<std::int64_t> exceptionType;
        std::optional<std::int64_t> signal;
        std::optional<std::string> terminationReason;
        std::string callStackTree;
        std::string json;

        bool operator==(const Crash&) const = default;
    };

    struct Hang {
        // How long the GUI thread did not answer, in seconds.
        double hangDuration = 0;
        std::string callStackTree;
        std::string json;

        bool operator==(const Hang&) const = default;
    };

    std::vector<Crash> crashDiagnostics;
    std::vector<Hang> hangDiagnostics;

    bool operator==(const DiagnosticPayload&) const = default;
};

} // namespace BrevitorKit
