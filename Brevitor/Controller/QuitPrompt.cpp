/*
 * Chooses the quit question for a phase; an empty result means that nothing would be lost and no
 * question is needed.
 */
#include "Brevitor/Controller/QuitPrompt.h"

namespace Brevitor {

std::optional<QuitPrompt> QuitPrompt::forPhase(Phase phase)
{
    switch (phase) {
    case Phase::recording:
    case Phase::paused:
        return QuitPrompt {"Quit and lose this recording?", "The recording stops without a summary.", "Keep Recording"};
    case Phase::finishing:
        return QuitPrompt {
            "Quit before the summary is ready?", "The summary isn't finished. If you quit now, it's lost.", "Wait"};
    case Phase::choosing:
    case Phase::ready:
    case Phase::done: return std::nullopt;
    }
    // Satisfies the return type for a value outside the enumeration.
    return std::nullopt;
}

} // namespace Brevitor
