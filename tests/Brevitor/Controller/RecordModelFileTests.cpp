// A media file as the source: opened and inspected, read over the real media layers with the
// server transcriber against the stand-in, its progress, and its cancellation.
#include "FileFixture.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "support/VideoFixtures.h"

#include <cmath>
#include <limits>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using Fixture = MediaFixtures::Fixture;
namespace fs = std::filesystem;

namespace {

// Drives a RecordModel through the life of a media file as its source, over files decoded for real
// and a scripted server and backend. open() inspects a file and sets it as the source, with its
// picture following later; read() then transcribes and summarises it and ends in a history entry;
// startOver() abandons a reading. Results come back to the GUI thread, so a test has to handle
// events before it looks, and settles() gives even an unwanted result time to arrive. The probe
// puts the model straight into a state that would otherwise need a real recording.
class RecordFileTest : public FileTest {
protected:
    RecordFileTest()
    {
        // The signal can also tell of a file that went away, so an empty file() is skipped and the
        // list holds just the files that were set.
        QObject::connect(model.get(), &RecordModel::fileChanged, [this] {
            if (model->file()) files.push_back(model->file()->url);
        });
        // The phase is read back at each signal, so a phase that was passed through briefly stays
        // on record after a later one replaced it.
        QObject::connect(model.get(), &RecordModel::phaseChanged, [this] { phases.push_back(model->phase()); });
    }

    // Lets the model's one-shot work on `file` come to its end: the same inspection and picture
    // are made here, after the model's task began, and then the GUI queue is drained.
    void settles(const fs::path& file)
    {
        // Some tests settle on a file that can't be opened. Only the time the inspection takes
        // matters here, so its failure is dropped.
        try {
            MediaFileReader::inspect(file);
        } catch (...) {
        }
        RecordModel::thumbnail(file);
        bool drained = false;
        // The marker queues behind whatever has already been posted to the GUI thread, so once it
        // has run, those earlier results have been delivered.
        MainThread::post(model.get(), [&] { drained = true; });
        ASSERT_TRUE(handleEventsUntil([&] { return drained; }));
    }

    // Urls in the order they were set; an empty list proves that no file was taken even for a
    // moment.
    std::vector<fs::path> files;
    std::vector<Phase> phases;
};

TEST_F(RecordFileTest, AnOpenedFileBecomesTheSourceWithTheQualityOfItsTracks)
{
    // A picked window, an old notice and a transcript never summarised wait when the file comes.
    const auto pick = std::make_shared<ContentFilter>();
    probe->setFilter(pick);
    probe->setSourceName("A window");
    probe->setNotice(Notice::noSound());
    probe->setTranscript(transcriptOf({segment(0, 1, "earlier")}));
    // An unsaved transcript is what makes opening a file write an entry first, the one checked
    // below.
    probe->setTranscriptUnsaved(true);
    probe->setPhase(Phase::done);

    const auto sound = media(Fixture::toneM4A);
    opens(sound);
    EXPECT_EQ(model->phase(), Phase::ready);
    // Compared whole, so the stored source has to equal a separate inspection of the same file,
    // duration and tracks included.
    EXPECT_EQ(model->file(), (RecordModel::File {sound, inspected(sound)}));
    EXPECT_EQ(model->sourceName(), "tone.m4a");
    EXPECT_EQ(model->filter(), nullptr);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(model->transcript(), std::nullopt);
    EXPECT_EQ(model->quality(), CaptureQuality::soundOnly);
    // The transcript left behind went to the history as it was.
    ASSERT_EQ(entries.size(), 1u);
    // The title is built from the old source name, so the entry has to be made before "tone.m4a"
    // replaces "A window".
    EXPECT_EQ(entries[0].title, "A window (no summary)");
    // Without this wait the check for no picture would pass simply because a picture had not come
    // yet.
    settles(sound);
    EXPECT_EQ(model->preview(), std::nullopt) << "a sound file has no picture";

    const auto video = media(Fixture::video);
    opens(video);
    EXPECT_EQ(model->quality(), CaptureQuality::standard);
    EXPECT_EQ(model->sourceName(), "video.mp4");
    // The picture arrives after the file is set, so it needs a wait of its own.
    ASSERT_TRUE(handleEventsUntil([&] { return model->preview().has_value(); }));
    EXPECT_EQ(model->preview()->size(), (PixelSize {160, 120}));
}

TEST_F(RecordFileTest, OpeningIsIgnoredWhileRecordingPausedOrFinishing)
{
    const auto session = std::make_shared<ContentFilter>();
    probe->setFilter(session);
    probe->setSourceName("A window");
    for (const auto phase : {Phase::recording, Phase::paused, Phase::finishing}) {
        probe->setPhase(phase);
        model->open(media(Fixture::video));
        // An ignored file raises no signal to wait for, so a late effect gets its chance here
        // before the checks.
        settles(media(Fixture::video));
        EXPECT_EQ(model->phase(), phase);
        EXPECT_EQ(model->file(), std::nullopt);
        EXPECT_EQ(model->filter(), session);
        EXPECT_EQ(model->sourceName(), "A window");
    }
    // The checks in the loop see only the state at the end of each pass; this one also rules out a
    // file set and then taken back.
    EXPECT_TRUE(files.empty());
}

TEST_F(RecordFileTest, AFileThatCantBeInspectedKeepsTheSourceAndPhaseAndSaysWhy)
{
    const auto pick = std::make_shared<ContentFilter>();
    probe->setFilter(pick);
    probe->setSourceName("A window");
    probe->setPhase(Phase::ready);
    // Text under an mp4 name, a cut-off file and a path with nothing there share one message; a
    // protected file gets its own reason. The message carries the file name without its folder.
    const std::vector<std::pair<fs::path, std::string>> cases {
        {media(Fixture::textAsMP4), "notes.mp4 could not be opened as audio or video."},
        {media(Fixture::truncated),
            media(Fixture::truncated).filename().string() + " could not be opened as audio or video."},
        {MediaFixtures::shared().scratch("gone.mp4"), "gone.mp4 could not be opened as audio or video."},
        {media(Fixture::protectedAudio),
            media(Fixture::protectedAudio).filename().string() + " is copy-protected, so its audio can't be read."},
    };
    for (const auto& [file, message] : cases) {
        // Cleared so that the notice compared below can only come from this case.
        probe->setNotice(std::nullopt);
        opens(file);
        EXPECT_EQ(model->notice(), Notice::failed(message)) << file;
        EXPECT_EQ(model->phase(), Phase::ready);
        EXPECT_EQ(model->filter(), pick);
        EXPECT_EQ(model->file(), std::nullopt);
        EXPECT_EQ(model->sourceName(), "A window");
    }
}

TEST_F(RecordFileTest, AnInspectionThatEndsAfterARecordingBeganChangesNothing)
{
    // The recording begins while the file is still being inspected.
    const auto pick = std::make_shared<ContentFilter>();
    probe->setFilter(pick);
    probe->setPhase(Phase::ready);
    // Both files are opened while the phase still allows it, one that will pass inspection and one
    // that will fail. The phase changes before this thread handles events again, so a result from
    // the GUI queue finds the recording already begun.
    model->open(media(Fixture::video));
    model->open(media(Fixture::textAsMP4));
    probe->setPhase(Phase::recording);
    settles(media(Fixture::video));
    settles(media(Fixture::textAsMP4));
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_EQ(model->filter(), pick);
    EXPECT_EQ(model->file(), std::nullopt);
    EXPECT_EQ(model->notice(), std::nullopt) << "nor does a failed one";
    EXPECT_TRUE(files.empty());
}

TEST_F(RecordFileTest, ALateThumbnailShowsOnlyForTheFileStillChosen)
{
    // The video's picture comes after a sound file took its place: the sound file has none.
    probe->setPhase(Phase::ready);
    const auto video = media(Fixture::video);
    const auto sound = media(Fixture::toneM4A);
    model->open(video);
    ASSERT_TRUE(handleEventsUntil([&] { return model->file().has_value(); }));
    // The choice is swapped as soon as the video is set, while its picture may still be in the
    // making. Going through the probe avoids a second open().
    probe->setFile(RecordModel::File {sound, inspected(sound)});
    settles(video);
    EXPECT_EQ(model->preview(), std::nullopt);

    // Nor once the file is being read.
    model->open(video);
    // file() already holds the sound file here, so waiting for just any file would end at once;
    // the url has to match.
    ASSERT_TRUE(handleEventsUntil([&] { return model->file() && model->file()->url == video; }));
    probe->setPhase(Phase::finishing);
    settles(video);
    EXPECT_EQ(model->preview(), std::nullopt);
}

TEST_F(RecordFileTest, ReadingLooksAtPicturesOnlyForAVideoAtStandardQuality)
{
    struct Case {
        Fixture file;
        CaptureQuality quality;
        bool looks;
    };
    // Neither a video track nor standard quality is enough alone: sound at standard and video at
    // sound only both give false, and only video at standard gives true.
    const std::vector<Case> cases {
        {Fixture::toneM4A, CaptureQuality::standard, false},
        {Fixture::video, CaptureQuality::soundOnly, false},
        {Fixture::video, CaptureQuality::standard, true},
    };
    for (const auto& [fixture, quality, looks] : cases) {
        const auto file = media(fixture);
        const auto name = file.filename().string();
        opens(file);
        // Set after opening, because opening picks a quality from the file's tracks and would
        // overwrite it.
        model->setQuality(quality);
        transcribes("Words from " + name);
        std::vector<bool> looking;
        // The slot writes to a vector that lives for one pass, so it is disconnected before the
        // pass ends.
        const auto watch = QObject::connect(
            model.get(), &RecordModel::looksAtPicturesChanged, [&] { looking.push_back(model->looksAtPictures()); });
        model->read(model->file()->url, model->file()->source);
        // No events have been handled since read() returned, so the phase, the choice about
        // pictures and the banked time are set by the call itself.
        EXPECT_EQ(model->phase(), Phase::finishing) << name;
        EXPECT_EQ(model->looksAtPictures(), looks) << name;
        EXPECT_DOUBLE_EQ(model->banked(), inspected(file).duration);
        // The model lets go of its file task when the reading is over, which makes the empty task
        // the sign of the end.
        ASSERT_TRUE(handleEventsUntil([&] { return !model->fileTask(); })) << name;
        EXPECT_EQ(model->phase(), Phase::done);
        QObject::disconnect(watch);

        // A pass that turns looking on signals once. Switching it off again at the end would make
        // two.
        EXPECT_LE(looking.size(), 1u) << name << ": looksAtPictures stays as the reading began";
        EXPECT_EQ(model->visual().has_value(), looks) << name;
        EXPECT_EQ(model->frames(), nullptr) << name;
        EXPECT_EQ(model->cloud(), nullptr) << name << ": the file's server transcriber is its reading's alone";
        EXPECT_TRUE(model->transcribedInCloud());
        ASSERT_TRUE(model->transcript());
        EXPECT_EQ(model->transcript()->segments.at(0).text, "Words from " + name);
        // The number is the count of backend calls so far, so the summary has to be the reply to
        // the latest call.
        EXPECT_EQ(model->summary(), "reply " + std::to_string(backend->callCount()));
        EXPECT_DOUBLE_EQ(model->fileProgress(), 1);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().source, HistorySource::file(name, file.string()));
        EXPECT_EQ(entries.back().seconds, inspected(file).duration);
    }
    // One settings record for each pass: a reading that made a second transcriber would lengthen
    // the list.
    EXPECT_EQ(cloudSettings, std::vector<CloudTranscriber::Settings>(cases.size(), MediaFileReader::cloudSettings));
    // A video's pictures lived under the user's own frame folders only while needed.
    ASSERT_TRUE(model->visual());
    EXPECT_EQ(model->visual()->folder.parent_path(), framesParent());
    // No file run ever writes the recovery journal.
    for (auto& completion : completions)
        completion(SaveOutcome::stored);
    journalSettles();
    EXPECT_FALSE(journalExists());
}

TEST_F(RecordFileTest, AFileThatCantBeReadSaysSoAndIsReadyAgain)
{
    // One file goes between the pick and the start; the others were never media to read.
    const auto copy = MediaFixtures::shared().scratch("Removed talk.m4a");
    // Overwriting lets the test start even when a copy is still lying in the scratch folder.
    fs::copy_file(media(Fixture::toneM4A), copy, fs::copy_options::overwrite_existing);
    opens(copy);
    // The model keeps the url and source it got from opening, so read() can still be called and
    // fails only when it reaches for the file.
    fs::remove(copy);
    readsToEnd(model->file()->url, model->file()->source);
    // The name stands twice because the reader's own message, which begins with it, is put after
    // "Couldn't read" and the name.
    EXPECT_EQ(model->notice(),
        Notice::failed("Couldn't read Removed talk.m4a: Removed talk.m4a could not be opened as audio or video."));
    EXPECT_EQ(model->phase(), Phase::ready);
    EXPECT_EQ(model->fileTask(), std::nullopt);

    for (const auto fixture : {Fixture::textAsMP4, Fixture::truncated, Fixture::protectedAudio}) {
        const auto file = media(fixture);
        const auto name = file.filename().string();
        // Opening would refuse these files, so read() gets a made-up source of 2 seconds with both
        // track flags set.
        readsToEnd(file, MediaSource {name, 2, true, true});
        ASSERT_TRUE(model->notice()) << name;
        EXPECT_EQ(model->notice()->kind(), Notice::Kind::failed);
        // Finding the text at position 0 tests the start only, as the reason after it differs
        // between the files.
        EXPECT_EQ(model->notice()->text().rfind("Couldn't read " + name + ": " + name + " ", 0), 0u)
            << model->notice()->text();
        EXPECT_EQ(model->phase(), Phase::ready);
    }
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(noFrameFolders());
}

TEST_F(RecordFileTest, ProgressKeepsTheLargestFractionAndTellsOnlyOfChanges)
{
    std::vector<double> told;
    QObject::connect(model.get(), &RecordModel::fileProgressChanged, [&] { told.push_back(model->fileProgress()); });
    std::stop_source reading;
    const auto report = probe->progressOf(reading.get_token());
    // From the reader's own thread, as it reports.
    BackgroundTask<void> reader("Reader", [&](std::stop_token) {
        // 0.2 and 0.5 are told; 0.4 is smaller, NaN and -3 are no progress, the second 0.5 is no
        // change, and 0.6 is told. That leaves three values.
        for (const double fraction : {0.2, 0.5, 0.4, std::numeric_limits<double>::quiet_NaN(), -3.0, 0.5, 0.6})
            report(fraction);
    });
    ASSERT_TRUE(handleEventsUntil([&] { return model->fileProgress() == 0.6; }));
    EXPECT_EQ(told, (std::vector {0.2, 0.5, 0.6}));

    // A fraction above 1 is held to 1.
    report(7);
    ASSERT_TRUE(handleEventsUntil([&] { return model->fileProgress() == 1; }));
    // A reading cancelled is heard no more, so the next one starts from 0.
    probe->setFileProgress(0);
    // With the progress back at 0, a report of 0.9 would count as new progress, so only the stop
    // can keep it out.
    reading.request_stop();
    report(0.9);
    bool drained = false;
    // Posted after the report, so the report has had its turn by the time this runs.
    MainThread::post(model.get(), [&] { drained = true; });
    ASSERT_TRUE(handleEventsUntil([&] { return drained; }));
    EXPECT_EQ(model->fileProgress(), 0);
}

TEST_F(RecordFileTest, ACancelledReadingShowsNothingAndLeavesNoFolder)
{
    // Cancelled while the server transcribes, and while the summary is written.
    server.script("POST", "/v1/transcribe", StandInReply::never());
    const auto video = media(Fixture::video);
    opens(video);
    model->read(video, model->file()->source);
    // The request has reached the server and gets no answer, so the reading is surely waiting on
    // the transcription when it is cancelled.
    ASSERT_TRUE(server.waitForRequests(1));
    model->startOver();
    ASSERT_TRUE(handleEventsUntil([&] { return noFrameFolders(); }));

    std::atomic<bool> writing = false;
    // The condition is never true, so only a stop through the token ends the wait. If cancelling
    // did not reach the backend, the frame folder would stay and the test would fail.
    backend->then([&](const LLMRequest&, std::stop_token token) -> LLMResponse {
        writing = true;
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, token, [] { return false; });
        throw Cancelled();
    });
    // Takes over from the silent reply, so that the second reading gets as far as its summary.
    transcribes("Words heard");
    opens(video);
    model->read(video, model->file()->source);
    ASSERT_TRUE(handleEventsUntil([&] { return writing.load(); }));
    EXPECT_EQ(model->finishingStage(), FinishingStage::writing);
    model->startOver();
    ASSERT_TRUE(handleEventsUntil([&] { return noFrameFolders(); }));

    // Let any late step of either reading show itself.
    settles(video);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(model->phase(), Phase::choosing);
    EXPECT_EQ(model->summary(), std::nullopt);
    EXPECT_TRUE(entries.empty());
    // The final phase alone would not show a reading that was done for a moment before the model
    // went back to choosing.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), Phase::done), 0);
}

} // namespace
