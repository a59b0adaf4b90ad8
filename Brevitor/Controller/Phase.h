#pragma once

#include <string_view>

namespace Brevitor {

// Where the recording controller stands.
enum class Phase {
    choosing, // no source: the user is to pick a window or display, or open a media file
    ready, // a source (picked screen content or a media file) waits to be recorded or read
    recording, // the capture runs and its pictures and sound are used
    paused, // the recording is paused; the elapsed time stands still
    finishing, // the recording or file becomes a transcript, descriptions and a summary
    done, // a result (or a failure to summarise) is shown
};

// The case name ("choosing", "ready", ...), as log lines write it.
std::string_view phaseName(Phase phase);

// Recording, paused or finishing: the phases during which the computer is kept awake and
// quitting would lose work.
bool isWorking(Phase phase);

} // namespace Brevitor
