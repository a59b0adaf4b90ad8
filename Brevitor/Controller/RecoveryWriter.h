#pragma once

#include "BrevitorKit/History/RecoveredRecording.h"
#include "BrevitorKit/History/RecoveryJournal.h"

#include <memory>

namespace Brevitor {

// The one serial worker that saves and clears the recovery journal for the recording
// controller, so that the GUI thread never writes or syncs the file. Jobs run in the order
// asked; a save still waiting behind the one being written is replaced by a newer save, as only
// the newest recording so far matters. Destroying the writer finishes the jobs asked, then joins
// its thread. Failures are ignored, as the journal ignores them. GUI thread only.
class RecoveryWriter {
public:
    RecoveryWriter();
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    void save(const BrevitorKit::RecoveryJournal& journal, BrevitorKit::RecoveredRecording recording);
    void clear(const BrevitorKit::RecoveryJournal& journal);

    // Whether every job asked so far has run.
    bool isIdle() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Brevitor
