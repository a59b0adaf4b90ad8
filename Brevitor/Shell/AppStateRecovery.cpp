#include "Brevitor/Shell/AppState.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/RecoveredRecording.h"
#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Platform/Logging/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

const Logger& recoveryLog()
{
    static const Logger logger("recovery");
    return logger;
}

// "20261227T083000.123Z": names that sort in time order.
std::string asideStamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

// Moves the journal to a fresh aside name in its folder, never replacing a file; none when it
// could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& journal)
{
    const auto folder = journal.parent_path();
    const auto stamp = asideStamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = std::string(AppState::asideJournalPrefix) + stamp;
        if (attempt > 0) name += "-" + std::to_string(attempt);
        name += AppState::asideJournalSuffix;
        const auto target = folder / name;
        if (::renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

enum class Reading { recording, damaged, unreadable };

// Reads a kept journal as the journal itself is read: a regular file only, never through a link.
Reading readAside(const std::filesystem::path& file, RecoveredRecording& recording)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return errno == ELOOP ? Reading::damaged : Reading::unreadable;
    std::string bytes;
    Reading reading = Reading::unreadable;
    struct stat status { };
    if (::fstat(descriptor, &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            reading = Reading::damaged;
        } else {
            try {
                char buffer[65536];
                for (;;) {
                    const auto count = ::read(descriptor, buffer, sizeof buffer);
                    if (count < 0 && errno == EINTR) continue;
                    if (count < 0) break;
                    if (count == 0) {
                        reading = Reading::recording;
                        break;
                    }
                    bytes.append(buffer, static_cast<std::size_t>(count));
                }
            } catch (const std::bad_alloc&) {
                reading = Reading::unreadable;
            }
        }
    }
    ::close(descriptor);
    if (reading != Reading::recording) return reading;
    try {
        recording = JSONCoding::parse(bytes).get<RecoveredRecording>();
    } catch (const std::bad_alloc&) {
        return Reading::unreadable;
    } catch (...) {
        return Reading::damaged;
    }
    return recording.segments.empty() ? Reading::damaged : Reading::recording;
}

} // namespace

std::vector<std::filesystem::path> AppState::asideJournals(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.starts_with(asideJournalPrefix) && name.ends_with(asideJournalSuffix)
            && name.size() > asideJournalPrefix.size() + asideJournalSuffix.size())
            found.push_back(entry->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

void AppState::recoverRecordings(const RecoveryJournal& journal)
{
    // The journal holds one recording, and the next recording's first save replaces it: the one
    // left from the last run goes aside before anything can journal, and stays there until the
    // history has it on disk.
    if (auto recording = journal.take(); recording && !moveAside(journal.url())) {
        // It could not be moved: recovered from where it is, and cleared as the controller clears
        // it, so a recording begun meanwhile keeps its own journal.
        recoveryLog().notice("Recovered an unfinished recording's transcript (%ld segments)",
            {static_cast<long>(recording->segments.size())});
        const auto entry = recording->historyEntry();
        store(entry, record_->clearRecoveryWhenStored(entry.id));
    }
    for (const auto& file : asideJournals(historyFolder_)) {
        RecoveredRecording recording;
        const auto reading = readAside(file, recording);
        if (reading == Reading::damaged) ::unlink(file.c_str());
        if (reading != Reading::recording) continue;
        recoveryLog().notice("Recovered an unfinished recording's transcript (%ld segments)",
            {static_cast<long>(recording.segments.size())});
        store(recording.historyEntry(), [file](SaveOutcome outcome) {
            if (outcome == SaveOutcome::stored) ::unlink(file.c_str());
        });
    }
}

} // namespace Brevitor
