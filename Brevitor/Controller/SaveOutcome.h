#pragma once

#include <functional>

namespace Brevitor {

// How the history answered the hand-over of an entry.
enum class SaveOutcome {
    stored, // on disk (an entry whose id was there already counts)
    keptInMemory, // the history could only keep it in memory: lost when the application ends
    refused, // not kept at all
};

// The history's one answer to a hand-over, given on the GUI thread.
using SaveCompletion = std::function<void(SaveOutcome outcome)>;

} // namespace Brevitor
