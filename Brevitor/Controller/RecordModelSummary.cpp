#include "Brevitor/Controller/Chapters.h"

#include "Brevitor/Controller/FailureDescription.h"
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Capture/PicturePicker.h"
#include "BrevitorKit/Capture/RecordingDocument.h"
#include "BrevitorKit/Common/ErrorIdentity.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/History/MeetingMinutes.h"
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Summary/MapReduceBrevitor.h"

#include <exception>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// Output tokens per request of the summariser.
constexpr std::int64_t summaryOutputTokens = 16000;

bool isContentBlocked(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LLMError& error) {
        return error.kind() == LLMError::Kind::contentBlocked;
    } catch (...) {
        return false;
    }
}

// The first topic of minutes up to its first " - ", else the first chapter's title.
std::optional<std::string> titleOf(const std::string& summary, SummaryStyle style)
{
    if (style == SummaryStyle::meeting) {
        const auto minutes = MeetingMinutes::parse(summary);
        if (minutes.topics.empty()) return std::nullopt;
        const auto& text = minutes.topics.front().text;
        return text.substr(0, text.find(" - "));
    }
    const auto chapters = Chapters::parse(summary);
    if (chapters.empty()) return std::nullopt;
    return chapters.front().title;
}

} // namespace

void RecordModel::writeSummary(std::stop_token token)
{
    // 1 and 2. The document is built off the GUI thread from copies of what it is made of.
    struct Parts {
        std::optional<Transcript> transcript;
        std::vector<VisualMoment> moments;
        std::vector<FrameDescription> descriptions;
    };
    auto parts = MainThread::call(
        this,
        [&] {
            setSummary(std::nullopt);
            setSummaryProblem(std::nullopt);
            setSummaryRetryable(false);
            return Parts {transcript_, visual_ ? visual_->moments : std::vector<VisualMoment>(), descriptions_};
        },
        token);
    auto document = RecordingDocument::build(parts.transcript, parts.moments, parts.descriptions);
    parts = {};

    // 3 to 5.
    auto [backend, style] = MainThread::call(
        this,
        [&] {
            setSummarizedDocument(document);
            std::shared_ptr<LLMBackend> made;
            if (document.empty()) return std::pair(made, format_);
            made = makeSummaryBackend();
            if (!made) {
                setSummaryProblem("Glanceway hasn't finished setting up your account, so it can't summarize. Check "
                                  "your internet connection.");
                return std::pair(made, format_);
            }
            setFinishingStage(FinishingStage::writing);
            setSummarizedStyle(format_);
            return std::pair(made, format_);
        },
        token);
    if (!backend) return;

    // 6 to 8.
    std::exception_ptr failure;
    std::string text;
    try {
        text = MapReduceBrevitor(backend, std::nullopt, style, summaryOutputTokens).summarize(document, {}, token).text;
    } catch (...) {
        failure = std::current_exception();
    }
    backend.reset();
    if (!failure) {
        MainThread::call(
            this, [&] { setSummary(std::move(text)); }, token);
        return;
    }
    if (isContentBlocked(failure)) {
        // Nothing of a refused run stays: its pictures go with the rest.
        auto visual = MainThread::call(
            this, [&] { return visual_; }, token);
        if (visual) visual->deleteFiles();
        MainThread::call(
            this, [&] { discardBlockedContent(); }, token);
        return;
    }
    // Cancelled: no text and nothing to retry; a stopped token ends the caller at its next call.
    if (isCancellation(failure, token)) return;
    const auto description = describeFailure(failure);
    const auto identity = ErrorIdentity::of(failure).text();
    MainThread::call(
        this,
        [&] {
            setSummaryProblem("The summary couldn't be written: " + description);
            onProblem("summary_failed", identity);
            setSummaryRetryable(true);
        },
        token);
}

HistoryEntry RecordModel::makeEntry(const std::string& summaryText) const
{
    HistoryEntry entry;
    entry.id = UUID::random();
    entry.source
        = file_ ? HistorySource::file(file_->source.name, file_->url.string()) : HistorySource::recording(sourceName_);
    entry.title = titleOf(summaryText, summarizedStyle_).value_or(file_ ? file_->source.name : sourceName_);
    if (summaryText.empty()) entry.title += " (no summary)";
    entry.createdAt = clock_->now();
    entry.style = summarizedStyle_;
    entry.summary = summaryText;
    entry.backend = "proxy";
    entry.route = "cloud";
    entry.seconds = elapsed();
    if (transcript_) {
        auto timed = transcript_->timestampedText();
        if (!timed.empty()) entry.transcript = std::move(timed);
    }
    if (summarizedDocument_ && !summarizedDocument_->empty()) entry.document = summarizedDocument_;
    return entry;
}

void RecordModel::saveToHistory(std::stop_token token)
{
    struct Prepared {
        HistoryEntry entry;
        std::vector<ScreenPicture> pictures;
        std::optional<PictureStore> store;
    };
    auto prepared = MainThread::call(
        this,
        [&]() -> std::optional<Prepared> {
            if (!summary_) return std::nullopt;
            // Handed over at most once. The journal stays until the history has stored the entry.
            setTranscriptUnsaved(false);
            return Prepared {makeEntry(*summary_), notePictures(), pictureStore_};
        },
        token);
    if (!prepared) return;

    auto& entry = prepared->entry;
    if (prepared->store && !prepared->pictures.empty())
        entry.pictures = prepared->store->keep(prepared->pictures, entry.id);
    try {
        MainThread::call(
            this, [&] { onFinished(entry, clearRecoveryWhenStored(entry.id)); }, token);
    } catch (const Cancelled&) {
        // Never handed on: its copies belong to nobody.
        if (prepared->store && !entry.pictures.empty()) prepared->store->deleteEntry(entry.id);
        throw;
    }
}

void RecordModel::markUnsavedTranscript()
{
    const bool blocked = notice_ && notice_->kind() == Notice::Kind::contentBlocked;
    setTranscriptUnsaved(!summary_ && transcript_ && !transcript_->segments.empty() && !blocked);
}

void RecordModel::concludeResult(std::stop_token token)
{
    // The mark was settled as the run entered done; settling it again here would raise it
    // once more after a pick had already handed the transcript on.
    saveToHistory(token);
}

void RecordModel::discardBlockedContent()
{
    // Nothing of a blocked run may be kept, so the journal goes at once.
    clearRecovery();
    setSummary(std::nullopt);
    setSummaryRetryable(false);
    setSummarizedDocument(std::nullopt);
    setTranscript(std::nullopt);
    setDescriptions({});
    setVisual(std::nullopt);
    setSummaryProblem(std::string(LLMError::contentBlockedMessage));
    setNotice(Notice::contentBlocked());
}

std::vector<ScreenPicture> RecordModel::notePictures() const
{
    if (!summary_ || !visual_ || visual_->pictures.empty()) return {};
    return PicturePicker::choose(visual_->pictures, sectionStarts(*summary_), 2, 150);
}

std::vector<double> RecordModel::sectionStarts(std::string_view text)
{
    std::vector<double> starts;
    const auto minutes = MeetingMinutes::parse(text);
    if (minutes.isMinutes()) {
        for (const auto& topic : minutes.topics)
            starts.push_back(topic.time.value_or(0));
        return starts;
    }
    for (const auto& chapter : Chapters::parse(text))
        starts.push_back(chapter.time);
    return starts;
}

std::optional<HistoryEntry> RecordModel::takeUnsummarizedEntry()
{
    if (!transcriptUnsaved_ || summary_ || !transcript_ || transcript_->segments.empty()) return std::nullopt;
    // Taken once; the journal stays until the history has stored the entry.
    setTranscriptUnsaved(false);
    return makeEntry("");
}

void RecordModel::retrySummary()
{
    if (phase_ != Phase::done || !summaryRetryable_) return;
    setPhase(Phase::finishing);
    setFinishingStage(FinishingStage::writing);
    setFinishingStartedAt(clock_->now());
    setRetrying(Task("Retrying", [this](std::stop_token token) {
        try {
            writeSummary(token);
            MainThread::call(
                this,
                [&] {
                    if (token.stop_requested()) return;
                    // Clearing `retrying` stops this task's token, so the entry is saved by a
                    // task of the model's own from here: leaving the result can no longer lose it.
                    setRetrying(std::nullopt);
                    markUnsavedTranscript();
                    setPhase(Phase::done);
                    tasks_->spawn("Concluding", [this](std::stop_token own) {
                        try {
                            concludeResult(own);
                        } catch (const Cancelled&) {
                        }
                    });
                },
                token);
        } catch (const Cancelled&) {
            // A cancelled retry leaves the phase at finishing and saves nothing.
        }
    }));
}

void RecordModel::copySummary() const
{
    if (summary_) {
        copyText(*summary_);
    } else if (transcript_) {
        copyText(transcript_->timestampedText());
    }
}

void RecordModel::copyTranscript() const
{
    if (!transcript_) return;
    auto text = transcript_->timestampedText();
    if (!text.empty()) copyText(text);
}

} // namespace Brevitor
