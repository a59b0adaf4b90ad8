/*
 * Maps a phase to its log name and tells whether it counts as work in progress.
 */
#include "Brevitor/Controller/Phase.h"

namespace Brevitor {

std::string_view phaseName(Phase phase)
{
    switch (phase) {
    case Phase::choosing: return "choosing";
    case Phase::ready: return "ready";
    case Phase::recording: return "recording";
    case Phase::paused: return "paused";
    case Phase::finishing: return "finishing";
    case Phase::done: return "done";
    }
    // Only a value outside the enumeration gets here; the switch returns for the six named phases.
    return "choosing";
}

bool isWorking(Phase phase) { return phase == Phase::recording || phase == Phase::paused || phase == Phase::finishing; }

} // namespace Brevitor
