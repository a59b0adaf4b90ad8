#pragma once

// A recording controller in the finishing phase over a real journal and picture store in a
// temporary folder, a scripted summary backend, and a history that records every entry handed
// to it with its completion.

#include "RecordModelFixture.h"

#include "BrevitorKit/Capture/PictureStore.h"
#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/History/RecoveryJournal.h"
#include "support/ScriptedBackend.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Brevitor::Testing {

inline BrevitorKit::Transcript transcriptOf(std::vector<BrevitorKit::Transcript::Segment> segments)
{
    BrevitorKit::Transcript transcript;
    transcript.segments = std::move(segments);
    transcript.language = "en";
    transcript.duration = transcript.segments.empty() ? 0 : transcript.segments.back().end;
    return transcript;
}

class FinishingTest : public RecordModelTest {
protected:
    FinishingTest()
    {
        std::filesystem::create_directories(journalFolder());
        makeModel();
        model->setRecovery(BrevitorKit::RecoveryJournal(journalFolder()));
        model->setPictureStore(BrevitorKit::PictureStore(folder / "kept"));
        model->onFinished = [this](const BrevitorKit::HistoryEntry& entry, SaveCompletion completion) {
            entries.push_back(entry);
            completions.push_back(std::move(completion));
        };
        model->onProblem = [this](const std::string& code, const std::optional<std::string>& detail) {
            problems.emplace_back(code, detail.value_or("(none)"));
        };
        model->makeSummaryBackend = [this] { return backend; };
        model->copyText = [this](const std::string& text) { copied.push_back(text); };
        probe->setSourceName("A window");
        probe->setPhase(Phase::finishing);
    }

    // Runs `body` on a worker of its own while the GUI thread handles events, and passes on its
    // failure.
    template <typename Body> void onWorker(Body&& body)
    {
        BrevitorKit::BackgroundTask<void> task("Test", std::forward<Body>(body));
        ASSERT_TRUE(handleEventsUntil([&] { return task.isFinished(); }));
        task.value();
    }

    void finishRun()
    {
        onWorker([this](std::stop_token token) { model->finish(token); });
    }
    // The finishing road after the transcripts: what the file reading runs too.
    void summarizeAndConclude()
    {
        onWorker([this](std::stop_token token) {
            model->describeAndSummarize(token);
            model->concludeResult(token);
        });
    }

    std::filesystem::path journalFolder() const { return folder / "history"; }
    bool journalExists() const
    {
        return std::filesystem::exists(journalFolder() / BrevitorKit::RecoveryJournal::fileName);
    }
    // Waits until the journal's writer has done every job asked.
    void journalSettles() const
    {
        ASSERT_TRUE(handleEventsUntil([&] { return probe->journalWritten(); }));
    }
    // A journal on disk, as the loop would have left it.
    void writeJournal()
    {
        probe->keepForRecovery({segment(0, 1, "journal")});
        journalSettles();
        ASSERT_TRUE(journalExists());
    }

    // A JPEG-named file of a few bytes in `dir`.
    static std::filesystem::path pictureFile(const std::filesystem::path& dir, const std::string& name)
    {
        std::filesystem::create_directories(dir);
        const auto path = dir / name;
        std::ofstream(path) << "\xFF\xD8 picture " << name;
        return path;
    }

    std::shared_ptr<BrevitorKit::Testing::ScriptedBackend> backend
        = std::make_shared<BrevitorKit::Testing::ScriptedBackend>();
    std::vector<BrevitorKit::HistoryEntry> entries;
    std::vector<SaveCompletion> completions;
    std::vector<std::pair<std::string, std::string>> problems;
    std::vector<std::string> copied;
};

} // namespace Brevitor::Testing
