#pragma once

#include "BrevitorKit/History/RecoveredRecording.h"

#include <filesystem>
#include <optional>

namespace BrevitorKit {

// One small file, "recording-in-progress.json" in the history folder, that keeps the transcript
// of a running recording so that a crash, a forced quit or a power loss does not lose it. The
// file is the only state; no operation reports a failure.
//
// A usable journal stays on disk when take() hands it out: the caller inserts its entry into
// the history and calls clear() once the store has accepted it (a duplicate id counts as
// accepted). A crash between the two gives at worst a second entry, never a lost recording.
class RecoveryJournal {
public:
    // Touches no file.
    explicit RecoveryJournal(const std::filesystem::path& folder);

    const std::filesystem::path& url() const { return url_; }

    // Replaces the journal atomically when the recording has a segment; writes nothing when it has
    // none or holds a number that is not finite. Creates the folder (owner-only) when missing.
    void save(const RecoveredRecording& recording) const;

    // The journal's recording, or none. A journal whose bytes were read and are no usable
    // recording (not JSON, a missing key, no segments) is removed. One that can't be read now
    // (out of file descriptors or memory, an I/O error, no permission) stays on disk for a
    // later launch, and so does a directory at the path; a link or other special file is
    // removed without being followed or opened for long. Temporary files that a save killed
    // part-way left in the folder are removed first.
    std::optional<RecoveredRecording> take() const;

    // Removes the file; a missing file or a failed removal is ignored.
    void clear() const;

    static constexpr const char* fileName = "recording-in-progress.json";

private:
    std::filesystem::path url_;
};

} // namespace BrevitorKit
