/*
 * Runs a FramePipeline against scripted collaborators, so that what it analyses, drops, pictures
 * and writes can be checked by frame time. A test fills a shared script, builds the pipeline
 * through the fixture or directly, submits frames, and reads the timeline that finish returns
 * along with the files left in a temporary folder. The script is shared by the test and the funnel
 * inside the pipeline: it tells the funnel what to answer, records what it saw, and can hold a
 * call so that the test controls what overlaps. Steps are set before the frames that use them are
 * submitted, and recorded results are mostly read after finish, once the analysis is over. The
 * last tests use the real funnel, check the analysis thread's priority, and send pictures to a
 * local HTTP server.
 */
#include "BrevitorKit/Capture/FramePipeline.h"

#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Capture/ProxyPictureModerator.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/ServerStandIn.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
namespace fs = std::filesystem;
using Use = FrameDecision::Use;

namespace {

// Gives a describe decision three bytes of picture data, so a file written from it is 3 bytes
// long; the last byte is the time cut to a whole number, 12 for 12.5. A describe time must
// therefore cut to a value from 0 to 255, as converting a double outside that range is undefined.
// Other uses carry no picture data.
FrameDecision decision(double time, Use use, std::string text = {}, double coverage = 0, std::int64_t lines = 0)
{
    FrameDecision made;
    made.time = time;
    made.use = use;
    made.text = std::move(text);
    made.textCoverage = coverage;
    made.textLines = lines;
    if (use == Use::describe) made.jpeg = std::vector<std::uint8_t> {0xFF, 0xD8, static_cast<std::uint8_t>(time)};
    return made;
}

// The funnel's part, scripted by frame time: whether the frame is a retained change, what the
// call delivers, whether it fails; a call can be held until released.
struct PipelineScript {
    // What one add call does. A default step is a frame that is seen but changes nothing and
    // delivers nothing, which is also what a time without a script gets.
    struct Step {
        bool change = false;
        std::vector<FrameDecision> out;
        bool fail = false;
        bool hold = false;
    };

    // Guards the script between the test thread and the thread that runs the funnel. Tests fill
    // steps and atEnd without it, which holds only while no frame that reads them is in progress.
    std::mutex mutex;
    // The _any variant is needed because its wait takes a stop token, which
    // std::condition_variable does not offer.
    std::condition_variable_any changed;
    std::map<double, Step> steps;
    std::vector<FrameDecision> atEnd;
    std::vector<double> seen;
    int finishes = 0;
    // Neither flag is ever reset: after the first release, later held steps of the same script
    // pass straight through.
    bool entered = false;
    bool released = false;

    // Returns once a held step has been reached, so the caller knows the analysis is busy. It has
    // no time limit and would wait forever if no held step were reached.
    void waitEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Copies the list under the lock, so it can be called while the analysis may still be adding
    // to it.
    std::vector<double> analysed()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// The script is shared, but the last change belongs to each funnel: when one test builds several
// pipelines, the same steps are replayed from a fresh start.
class ScriptedFunnel final : public FrameAnalysing {
public:
    explicit ScriptedFunnel(std::shared_ptr<PipelineScript> script)
        : script_(std::move(script))
    {
    }

    // Looks the step up by the exact time, after noting the time as seen; a call that is held and
    // then cancelled therefore still appears in analysed().
    std::vector<FrameDecision> add(const Image&, double time, std::stop_token token) override
    {
        std::unique_lock lock(script_->mutex);
        script_->seen.push_back(time);
        const PipelineScript::Step step = script_->steps[time];
        if (step.hold) {
            script_->entered = true;
            script_->changed.notify_all();
            // Gives up the lock while waiting, so release can get in, and wakes on a release or on
            // a stop. The check after it turns a stop into Cancelled, even if the release came as
            // well.
            script_->changed.wait(lock, token, [&] { return script_->released; });
            if (token.stop_requested()) throw Cancelled();
        }
        // Set before the throw below, so a failing call can still report its change through
        // lastChange while its decisions are lost.
        if (step.change) last_ = time;
        if (step.fail) throw std::runtime_error("the funnel failed");
        return step.out;
    }
    std::vector<FrameDecision> finish() override
    {
        std::lock_guard lock(script_->mutex);
        ++script_->finishes;
        return script_->atEnd;
    }
    std::optional<double> lastChange() const override { return last_; }

private:
    std::shared_ptr<PipelineScript> script_;
    std::optional<double> last_;
};

// Answers at once with a fixed verdict and counts how often it was asked. The count is atomic so
// that it can be read whichever thread makes the check.
class Moderator final : public PictureModerating {
public:
    explicit Moderator(PictureVerdict verdict)
        : verdict_(verdict)
    {
    }
    PictureVerdict moderate(const std::vector<std::uint8_t>&, std::stop_token) override
    {
        ++calls;
        return verdict_;
    }
    std::atomic<int> calls = 0;

private:
    PictureVerdict verdict_;
};

class FramePipelineTest : public ::testing::Test {
protected:
    // Builds a pipeline whose callbacks and seams write into the fixture. They capture this, so
    // the pipeline must go before the fixture does; the tests keep it as a local for that reason.
    std::unique_ptr<FramePipeline> make(bool keepsPictures = true,
        std::shared_ptr<PictureModerating> moderator = nullptr, std::shared_ptr<const FullFrames> full = nullptr,
        FrameFunnelSettings settings = {})
    {
        FramePipeline::Seams seams;
        seams.funnel = [this](const FrameFunnelSettings&) { return std::make_unique<ScriptedFunnel>(script); };
        // Notes the request first, so a failed encoding is counted too, then returns one byte per
        // pixel of width. The file size thus tells which image was saved: 32 bytes for the default
        // frame.
        seams.jpeg = [this](const Image& image, std::int64_t maxDimension,
                         double quality) -> std::optional<std::vector<std::uint8_t>> {
            std::lock_guard lock(encodedMutex);
            encoded.push_back({image.width(), maxDimension, quality});
            if (failEncoding) return std::nullopt;
            return std::vector<std::uint8_t>(std::size_t(image.width()), 0x11);
        };
        return std::make_unique<FramePipeline>(
            settings, root.path() / "frames", [this] { return thermal.load(); }, std::move(moderator),
            [this](double t) { explicitAt = t; },
            [this](double t) {
                // The same mutex covers changes and encoded, as both are filled from pipeline
                // callbacks. Tests read them without it once finish has returned.
                std::lock_guard lock(encodedMutex);
                changes.push_back(t);
            },
            keepsPictures, std::move(full), std::move(seams));
    }

    // The scripted funnel ignores the image and goes by the time; the width matters only to the
    // fake encoder.
    static CapturedFrame frame(double time, int width = 32) { return {Image::filled(width, 16, 1, 2, 3), time}; }

    // Retained changes at these times, each a textOnly decision at once.
    void changesAt(std::initializer_list<double> times)
    {
        // The braces leave fail and hold at false, and an earlier step for the same time is
        // replaced.
        for (const double time : times)
            script->steps[time] = {true, {decision(time, Use::textOnly, "t")}};
    }

    TemporaryFolder root;
    std::shared_ptr<PipelineScript> script = std::make_shared<PipelineScript>();
    std::atomic<ThermalState> thermal = ThermalState::nominal;
    // Starts below any time the moderation tests use, so that a block reported at 0.0 can be told
    // from no report.
    std::atomic<double> explicitAt = -1;
    std::mutex encodedMutex;
    struct Encoded {
        int width;
        std::int64_t maxDimension;
        double quality;
    };
    std::vector<Encoded> encoded;
    std::vector<double> changes;
    bool failEncoding = false;
};

TEST_F(FramePipelineTest, FilesAreNamedFromTheirTimeWithAPointAndEightCharacters)
{
    // Two decimals, padded with zeros to at least eight characters: 7.5 gives 00007.50. The sign
    // takes one of the eight, as in -0001.50, and a longer number such as 123456.70 is not cut.
    const std::vector<std::pair<double, std::string>> cases
        = {{7.5, "00007.50.jpg"}, {3725, "03725.00.jpg"}, {12.5, "00012.50.jpg"}, {123456.7, "123456.70.jpg"},
            {0, "00000.00.jpg"}, {4.25, "00004.25.jpg"}, {-1.5, "-0001.50.jpg"}};
    for (const auto& [seconds, name] : cases)
        EXPECT_EQ(FramePipeline::fileName(seconds), name) << seconds;
}

TEST_F(FramePipelineTest, AScreenIsPicturedWhenItStaysFourSeconds)
{
    // A screen lasts from its change to the next one, and exactly 4.0 s is enough: 20.5 - 16.5
    // qualifies, 13.9 - 10.0 does not. The frames at 12.0 and 18.0 have no step, so they count as
    // sampled without starting a screen.
    changesAt({10.0, 13.9, 16.5, 20.5});
    auto pipeline = make();
    for (const double time : {10.0, 12.0, 13.9, 16.5, 18.0, 20.5})
        pipeline->submitAndWait(frame(time));
    const VisualTimeline timeline = pipeline->finish(21.5);

    ASSERT_TRUE(timeline.picturesFolder);
    EXPECT_EQ(
        timeline.pictures, (std::vector<ScreenPicture> {{16.5, 4.0, false, *timeline.picturesFolder / "00016.50.jpg"}}))
        << "3.9 s and 2.6 s save nothing; 4.0 s saves one; the last screen (1 s) nothing";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(*timeline.picturesFolder))
        files.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing; the expected list
    // relies on the owner record sorting ahead of the digits.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> {std::string(FrameFolders::ownerRecord), "00016.50.jpg"}));
    // One byte per pixel of a 32 pixel wide frame: with no full frames given, the sampled frame
    // itself is saved.
    EXPECT_EQ(fs::file_size(*timeline.picturesFolder / "00016.50.jpg"), 32u);
    EXPECT_EQ(changes, (std::vector<double> {10.0, 13.9, 16.5, 20.5}));
    EXPECT_EQ(timeline.sampled, 6);
    EXPECT_EQ(timeline.dropped, 0);
    // Moments come from decisions and not from how long a screen stayed, so the three short
    // screens have theirs as well.
    EXPECT_EQ(timeline.moments.size(), 4u);
    EXPECT_EQ(timeline.folder.parent_path(), root.path() / "frames");
    const std::string name = timeline.folder.filename().string();
    ASSERT_TRUE(name.starts_with("Brevitor-frames-"));
    // The prefix is 16 characters long, so the rest of the name is the id. Writing the parsed id
    // out again and comparing catches a name in another letter case.
    const auto id = UUID::parse(name.substr(16));
    ASSERT_TRUE(id) << name;
    EXPECT_EQ(id->uuidString(), name.substr(16)) << "upper case";
    EXPECT_EQ(timeline.picturesFolder->filename(), timeline.folder.filename().string() + "-pictures");
}

TEST_F(FramePipelineTest, TheLastScreenClosesAtTheEndGivenElseAtTheLastFrame)
{
    // The three blocks replay the same script with a new pipeline each. The later frame in each is
    // no change, but without an end time it sets where the screen closes: 6.5 - 2.0 = 4.5 s is
    // kept, 5.0 - 2.0 = 3 s is not.
    changesAt({2.0});
    {
        auto pipeline = make();
        pipeline->submitAndWait(frame(2.0));
        pipeline->submitAndWait(frame(3.0));
        const auto timeline = pipeline->finish(8.0);
        ASSERT_EQ(timeline.pictures.size(), 1u);
        EXPECT_EQ(timeline.pictures[0].seconds, 6.0);
    }
    {
        auto pipeline = make();
        pipeline->submitAndWait(frame(2.0));
        pipeline->submitAndWait(frame(6.5));
        const auto timeline = pipeline->finish();
        ASSERT_EQ(timeline.pictures.size(), 1u);
        EXPECT_EQ(timeline.pictures[0].seconds, 4.5);
    }
    {
        auto pipeline = make();
        pipeline->submitAndWait(frame(2.0));
        pipeline->submitAndWait(frame(5.0));
        EXPECT_TRUE(pipeline->finish().pictures.empty()) << "3 s at the last frame";
    }
}

TEST_F(FramePipelineTest, TheFullFrameIsPicturedAtFullQualityOnceItIsThere)
{
    changesAt({1.0});
    auto full = std::make_shared<FullFrames>(8);
    auto pipeline = make(true, nullptr, full);
    pipeline->submitAndWait(frame(1.0));
    // Put in after the change at 1.0 was handled, so a pipeline that looked for the full frame
    // only at the change would encode the 32 pixel sample instead. The screen runs from 1.0 to
    // 6.0, long enough to be saved.
    full->put(Image::filled(200, 100, 0, 0, 0), 2.0);
    pipeline->submitAndWait(frame(2.0));
    const auto timeline = pipeline->finish(6.0);
    ASSERT_EQ(timeline.pictures.size(), 1u);
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded[0].width, 200) << "looked up again on a later frame of the same screen";
    EXPECT_EQ(encoded[0].maxDimension, 200);
    EXPECT_EQ(encoded[0].quality, 0.8);
}

TEST_F(FramePipelineTest, WithoutPicturesThereIsNoPicturesFolder)
{
    // Both screens stay well over four seconds, 8 s and 21 s, so it is the switch that prevents
    // the pictures, and the encoder is not even asked.
    changesAt({1.0, 9.0});
    auto pipeline = make(false);
    for (const double time : {1.0, 9.0, 20.0})
        pipeline->submitAndWait(frame(time));
    const auto timeline = pipeline->finish(30);
    EXPECT_FALSE(timeline.picturesFolder);
    EXPECT_TRUE(timeline.pictures.empty());
    EXPECT_TRUE(encoded.empty());
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root.path() / "frames")) {
        ++entries;
        EXPECT_FALSE(entry.path().filename().string().ends_with("-pictures"));
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(FramePipelineTest, AFrameWaitingWhileTheAnalysisIsBusyIsReplacedAndCounted)
{
    script->steps[1.0].hold = true;
    auto pipeline = make();
    pipeline->submit(frame(1.0));
    // Makes sure 1.0 is being analysed before more frames come; otherwise 2.0 could replace 1.0
    // while that was still waiting. With 1.0 held, 2.0 waits and 3.0 takes its place, which gives
    // one drop, and finish still has 3.0 analysed.
    script->waitEntered();
    pipeline->submit(frame(2.0));
    pipeline->submit(frame(3.0));
    script->release();
    const auto timeline = pipeline->finish();
    EXPECT_EQ(timeline.sampled, 3);
    EXPECT_EQ(timeline.dropped, 1);
    EXPECT_EQ(script->analysed(), (std::vector<double> {1.0, 3.0}));
    pipeline->submit(frame(4.0));
    EXPECT_EQ(pipeline->finish().sampled, 3) << "the first timeline stays";
}

TEST_F(FramePipelineTest, WhileHotEveryOtherFrameIsDroppedUnanalysed)
{
    auto pipeline = make();
    // While hot, a flag flips with each frame and the first one is dropped: 1 dropped, 2 analysed,
    // 3 dropped, 4 analysed, 5 dropped. Frames 6 and 7 do not touch the flag, so 8 is the one to
    // be analysed. Waiting for each frame keeps a new thermal state from reaching an earlier
    // frame.
    thermal = ThermalState::serious;
    for (const double time : {1.0, 2.0, 3.0, 4.0})
        pipeline->submitAndWait(frame(time));
    thermal = ThermalState::critical;
    pipeline->submitAndWait(frame(5.0));
    thermal = ThermalState::nominal;
    pipeline->submitAndWait(frame(6.0));
    pipeline->submitAndWait(frame(7.0));
    thermal = ThermalState::serious;
    pipeline->submitAndWait(frame(8.0));
    // Dropped frames count as handled too, which is what lets submitAndWait return for them.
    EXPECT_EQ(pipeline->handledCount(), 8);
    const auto timeline = pipeline->finish();
    EXPECT_EQ(script->analysed(), (std::vector<double> {2.0, 4.0, 6.0, 7.0, 8.0})) << "calm frames leave the flag set";
    EXPECT_EQ(timeline.dropped, 3);
    EXPECT_EQ(timeline.sampled, 8);
}

TEST_F(FramePipelineTest, DescribedMomentsNameTheirFileInTheFrameFolder)
{
    // The change at 12.5 gets its decision only with the call for 14.0, and the end adds one for
    // 11.0. The timeline must therefore sort by time, and the skipped decision at 13.0 leaves no
    // moment.
    script->steps[12.5] = {true, {}};
    script->steps[14.0] = {true, {decision(12.5, Use::describe, "Slide"), decision(13.0, Use::skipped)}};
    script->atEnd = {decision(14.0, Use::capped), decision(11.0, Use::textOnly, "Earlier")};
    auto pipeline = make();
    pipeline->submitAndWait(frame(12.5));
    pipeline->submitAndWait(frame(14.0));
    const auto timeline = pipeline->finish();

    const fs::path file = timeline.folder / "00012.50.jpg";
    EXPECT_EQ(timeline.moments,
        (std::vector<VisualMoment> {{11.0, Use::textOnly, "Earlier", std::nullopt},
            {12.5, Use::describe, "Slide", file}, {14.0, Use::capped, "", std::nullopt}}));
    ASSERT_TRUE(fs::exists(file));
    // The three bytes that decision() made, so the decision's own picture data is written
    // unchanged.
    EXPECT_EQ(fs::file_size(file), 3u);
    EXPECT_EQ(timeline.described(), (std::vector<VisualMoment> {timeline.moments[1]}));
    EXPECT_EQ(timeline.textMoments().size(), 2u);

    timeline.deleteFiles();
    EXPECT_FALSE(fs::exists(timeline.folder));
    EXPECT_FALSE(fs::exists(*timeline.picturesFolder));
    // A second deletion has to cope with folders that are already gone.
    timeline.deleteFiles();
}

TEST_F(FramePipelineTest, ABlockedPictureEmptiesThePicturesAndRemovesTheirFolder)
{
    // The screens last 10, 30 and 10 s, so each would be pictured without the block. The change at
    // 40.0 is far from the first check, yet the count stays at one: after a block nothing more is
    // sent.
    changesAt({0.0, 10.0, 40.0});
    auto moderator = std::make_shared<Moderator>(PictureVerdict::blocked);
    auto pipeline = make(true, moderator);
    for (const double time : {0.0, 10.0, 40.0})
        pipeline->submitAndWait(frame(time));
    const auto timeline = pipeline->finish(50);
    EXPECT_EQ(moderator->calls, 1);
    EXPECT_EQ(timeline.explicitAt, 0.0);
    EXPECT_EQ(explicitAt.load(), 0.0);
    EXPECT_TRUE(timeline.pictures.empty());
    // The path stays in the timeline although the folder is removed, so a caller must not take it
    // as proof that the folder exists.
    ASSERT_TRUE(timeline.picturesFolder);
    EXPECT_FALSE(fs::exists(*timeline.picturesFolder));
    EXPECT_TRUE(fs::exists(timeline.folder));
    EXPECT_EQ(timeline.moments.size(), 3u);
}

TEST_F(FramePipelineTest, AFineModeratorLeavesNoBlock)
{
    changesAt({0.0});
    auto moderator = std::make_shared<Moderator>(PictureVerdict::fine);
    auto pipeline = make(true, moderator);
    pipeline->submitAndWait(frame(0.0));
    const auto timeline = pipeline->finish(5);
    EXPECT_EQ(moderator->calls, 1);
    EXPECT_EQ(timeline.explicitAt, std::nullopt);
    EXPECT_EQ(timeline.pictures.size(), 1u);
}

TEST_F(FramePipelineTest, TheTextRuleOfTheSettingsMakesTextPictures)
{
    const fs::path file = root / "a.jpg";
    FrameFunnelSettings settings;
    // Two ways to count as text: coverage reaching textCoverage by itself, or reaching the
    // textLinesCoverage limit with at least textLines lines. Both limits are inclusive, and the
    // cases sit on them or just below; more lines do not make up for too little coverage.
    const std::vector<std::tuple<FrameDecision, bool>> cases = {
        {decision(1, Use::textOnly, "x", settings.textCoverage, 0), true},
        {decision(1, Use::textOnly, "x", settings.textCoverage - 0.01, 0), false},
        {decision(1, Use::textOnly, "x", settings.textLinesCoverage, settings.textLines), true},
        {decision(1, Use::textOnly, "x", settings.textLinesCoverage, settings.textLines - 1), false},
        {decision(1, Use::textOnly, "x", settings.textLinesCoverage - 0.01, settings.textLines + 5), false},
    };
    for (const auto& [made, isText] : cases) {
        const auto chosen = FramePipeline::pictures({{1, 5, file}}, {made}, settings);
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0].isText, isText) << made.textCoverage << " " << made.textLines;
    }
    FrameFunnelSettings unsure = settings;
    // A confidence limit above 1 turns the text rule off, even for full coverage and 100 lines.
    unsure.textConfidence = 1.01;
    EXPECT_FALSE(FramePipeline::pictures({{1, 5, file}}, {decision(1, Use::textOnly, "x", 1, 100)}, unsure)[0].isText);

    // The first decision of a time counts; unmatched files go; the result is in time order.
    std::ofstream(root / "lost.jpg") << "x";
    // The picture at 3 has no decision, so it is left out and its file deleted. For time 1 the
    // textOnly decision comes before the capped one and makes it text. Neither a.jpg nor b.jpg
    // exists on disk: a matched picture is kept without looking for its file.
    const auto chosen = FramePipeline::pictures({{9, 5, root / "b.jpg"}, {3, 1, root / "lost.jpg"}, {1, 5, file}},
        {decision(1, Use::textOnly, "", 1, 0), decision(1, Use::capped), decision(9, Use::capped)}, settings);
    EXPECT_EQ(chosen, (std::vector<ScreenPicture> {{1, 5, true, file}, {9, 5, false, root / "b.jpg"}}));
    EXPECT_FALSE(fs::exists(root / "lost.jpg"));
}

TEST_F(FramePipelineTest, AFunnelFailureLosesOnlyWhatThatCallDelivered)
{
    // The screen from 1.0 to 6.0 lasts 5 s and would be kept, but its decision is in the call that
    // fails, so no decision matches it and its file goes. The screen from 6.0 to 12 stays because
    // its decision arrives at the end. The one for 5.0 gives a moment but belongs to no screen.
    script->steps[1.0] = {true, {}};
    script->steps[6.0] = {true, {decision(1.0, Use::textOnly, "lost")}, true};
    script->steps[7.0] = {false, {decision(5.0, Use::capped)}};
    script->atEnd = {decision(6.0, Use::textOnly, "kept")};
    auto pipeline = make();
    for (const double time : {1.0, 6.0, 7.0})
        pipeline->submitAndWait(frame(time));
    const auto timeline = pipeline->finish(12);
    EXPECT_EQ(changes, (std::vector<double> {1.0, 6.0})) << "the failed call's change still counts";
    EXPECT_EQ(timeline.moments.size(), 2u);
    EXPECT_EQ(
        timeline.pictures, (std::vector<ScreenPicture> {{6.0, 6.0, false, *timeline.picturesFolder / "00006.00.jpg"}}));
    EXPECT_FALSE(fs::exists(*timeline.picturesFolder / "00001.00.jpg")) << "its decision was lost";
}

TEST_F(FramePipelineTest, AFailedPictureIsDroppedAndTimesThatAreNoNumberArePassedOver)
{
    changesAt({1.0});
    failEncoding = true;
    auto pipeline = make();
    // Times that are not finite must be stopped before the funnel: a NaN key would break the
    // ordering of the script's map. They must not become the last frame time either, since
    // finish() closes the screen there: 6.0 - 1.0 = 5 s, so one encoding is tried, and it fails.
    pipeline->submitAndWait(frame(std::numeric_limits<double>::quiet_NaN()));
    pipeline->submitAndWait(frame(1.0));
    pipeline->submitAndWait(frame(6.0));
    pipeline->submitAndWait(frame(std::numeric_limits<double>::infinity()));
    pipeline->submitAndWait(frame(-std::numeric_limits<double>::infinity()));
    const auto timeline = pipeline->finish();
    EXPECT_EQ(script->analysed(), (std::vector<double> {1.0, 6.0}));
    EXPECT_TRUE(timeline.pictures.empty());
    EXPECT_EQ(timeline.sampled, 5);
    EXPECT_EQ(timeline.dropped, 3) << "never analysed";
    EXPECT_EQ(timeline.moments.size(), 1u);
    EXPECT_EQ(encoded.size(), 1u) << "the screen was closed at the last real time, 6 s";
    EXPECT_EQ(std::distance(fs::directory_iterator(*timeline.picturesFolder), fs::directory_iterator()), 1)
        << "only the owner record";
}

TEST_F(FramePipelineTest, SubmitAndWaitEndsOnAStopAndAtOnceAfterFinish)
{
    script->steps[1.0].hold = true;
    auto pipeline = make();
    std::stop_source stop;
    // The stop ends the wait and not the analysis: the step is released only after the join, so
    // the exception can come from nothing but the stop.
    std::thread waiter([&] { EXPECT_THROW(pipeline->submitAndWait(frame(1.0), stop.get_token()), Cancelled); });
    script->waitEntered();
    stop.request_stop();
    waiter.join();
    script->release();
    const auto first = pipeline->finish(3);
    pipeline->submitAndWait(frame(2.0));
    // The token is already stopped, yet nothing is thrown: once finished, the call returns before
    // it looks at the stop.
    pipeline->submitAndWait(frame(2.5), stop.get_token());
    EXPECT_EQ(pipeline->finish(99), first);
}

TEST_F(FramePipelineTest, ASecondFinishTouchesNoFile)
{
    changesAt({1.0});
    auto pipeline = make();
    pipeline->submitAndWait(frame(1.0));
    const auto first = pipeline->finish(9);
    ASSERT_EQ(first.pictures.size(), 1u);
    // Without an end time the screen at 1.0 would last 0 s and lose its picture if the timeline
    // were worked out again, so the stored one has to be returned.
    EXPECT_EQ(pipeline->finish(), first);
    EXPECT_TRUE(fs::exists(first.pictures[0].url));
}

TEST_F(FramePipelineTest, ADroppedPipelineStopsItsAnalysisAndLeavesItsFolders)
{
    // The step is never released, so only the stop from the destructor can end the held call. The
    // describe decision is a trap: if the end of the analysis ran, it would leave a file named
    // 00000.50.jpg.
    script->steps[1.0].hold = true;
    script->atEnd = {decision(0.5, Use::describe)};
    auto pipeline = make();
    // Both paths are copied now because the pipeline is gone when they are checked.
    const fs::path folder = pipeline->folder();
    const fs::path pictures = *pipeline->picturesFolder();
    pipeline->submit(frame(1.0));
    script->waitEntered();
    pipeline->submit(frame(2.0));
    pipeline.reset();
    EXPECT_EQ(script->analysed(), std::vector<double> {1.0});
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(pictures));
    EXPECT_FALSE(fs::exists(folder / "00000.50.jpg")) << "nothing is written once dropped";
    FramePipeline::removeLeftovers(root / "frames");
    EXPECT_TRUE(fs::exists(folder)) << "this process still owns it";
}

// Dropping stops the analysis before it ends the input: an analysis that saw its input end
// first would run the end that only finish() runs. The analysis thread is made to run the
// moment it is woken (real time, on the dropping thread's processor), so that it would see the
// input end before the stop if the stop came second.
TEST_F(FramePipelineTest, ADroppedPipelineNeverRunsTheEndOfItsAnalysis)
{
    script->atEnd = {decision(0.5, Use::describe)};
    // Affinity belongs to the thread, which goes on to run other tests, so the old mask is kept
    // and put back at the end.
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);

    FramePipeline::Seams seams;
    seams.funnel = [this](const FrameFunnelSettings&) { return std::make_unique<ScriptedFunnel>(script); };
    auto pipeline = std::make_unique<FramePipeline>(
        FrameFunnelSettings {}, root / "frames",
        [&one] {
            // The thermal callback is the way onto the analysis thread: it moves that thread to
            // the test's processor and asks for real-time scheduling, so that a wake-up takes the
            // processor from the dropping thread at once.
            const sched_param priority {1};
            ::sched_setaffinity(0, sizeof one, &one);
            ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
            return ThermalState::nominal;
        },
        nullptr, std::function<void(double)> {}, std::function<void(double)> {}, false, nullptr, seams);
    const fs::path folder = pipeline->folder();
    // One frame has to be handled first, since the thread gets its processor and priority only
    // when the thermal state is asked for.
    pipeline->submitAndWait(frame(1.0));
    pipeline.reset();
    ::sched_setaffinity(0, sizeof before, &before);

    EXPECT_EQ(script->finishes, 0);
    EXPECT_FALSE(fs::exists(folder / "00000.50.jpg"));
}

TEST_F(FramePipelineTest, AParentThatIsAFileALinkOrNotWritableStartsNothing)
{
    std::ofstream(root / "file") << "x";
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", root / "link");
    // A plain file, a link to a real folder, and a path that runs through a file. Each must throw
    // before anything is made, so the checks below look for traces both behind the link and beside
    // it.
    std::vector<fs::path> parents = {root / "file", root / "link", root / "file" / "below"};
    // Not writable even for the superuser.
    if (fs::is_directory("/sys")) parents.push_back("/sys");
    for (const auto& parent : parents) {
        EXPECT_THROW(
            FramePipeline(FrameFunnelSettings {}, parent, [] { return ThermalState::nominal; }), fs::filesystem_error)
            << parent;
    }
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(root.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> {"file", "link", "outside"}));

    // A missing parent is made, with the folders inside it.
    FramePipeline pipeline(FrameFunnelSettings {}, root / "new" / "frames", [] { return ThermalState::nominal; });
    EXPECT_EQ(pipeline.folder().parent_path(), root / "new" / "frames");
    EXPECT_TRUE(fs::is_directory(pipeline.folder()));
    // Pictures are kept by default, so the short constructor makes this folder too.
    EXPECT_TRUE(fs::is_directory(*pipeline.picturesFolder()));
}

TEST_F(FramePipelineTest, AFullDiskDropsThePictureWhileTheMomentStillNamesItsFile)
{
    script->steps[1.0] = {true, {decision(1.0, Use::describe, "Slide")}};
    // Built before the limit is set, because the owner record in the pictures folder has to be
    // written.
    auto pipeline = make();
    // Writes fail as on a full disk once the folders are made.
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // the write fails with an error that the pipeline can handle, so this must come before the
    // limit.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
    // privileges.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    pipeline->submitAndWait(frame(1.0));
    const auto timeline = pipeline->finish(9);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(encoded.size(), 1u);
    EXPECT_TRUE(timeline.pictures.empty());
    EXPECT_FALSE(fs::exists(*timeline.picturesFolder / "00001.00.jpg")) << "no part left";
    ASSERT_EQ(timeline.moments.size(), 1u);
    EXPECT_EQ(timeline.moments[0].imageURL, timeline.folder / "00001.00.jpg");
    EXPECT_FALSE(fs::exists(timeline.folder / "00001.00.jpg"));
}

// Answers once released, so that finish can be seen to wait for the check in flight.
class SlowModerator final : public PictureModerating {
public:
    // Signals that the check has begun, then waits for a release or a stop. The verdict is blocked
    // in both cases; unlike the scripted funnel, a stop does not throw here.
    PictureVerdict moderate(const std::vector<std::uint8_t>&, std::stop_token token) override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, token, [&] { return released; });
        return PictureVerdict::blocked;
    }
    void waitEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable_any changed;
    bool entered = false;
    bool released = false;
};

TEST_F(FramePipelineTest, FinishWaitsForTheCheckInFlight)
{
    changesAt({2.0});
    auto moderator = std::make_shared<SlowModerator>();
    auto pipeline = make(true, moderator);
    pipeline->submitAndWait(frame(2.0));
    // The check must be under way before finish is called, or there would be nothing in flight to
    // wait for. Analysing the frame does not wait for the check, since submitAndWait has returned
    // while it is still held.
    moderator->waitEntered();
    VisualTimeline timeline;
    // Runs on its own thread because finish blocks until the release below. The timeline is read
    // only after the join, so it needs no lock.
    std::thread finishing([&] { timeline = pipeline->finish(10); });
    moderator->release();
    finishing.join();
    EXPECT_EQ(timeline.explicitAt, 2.0);
    EXPECT_TRUE(timeline.pictures.empty());
    EXPECT_FALSE(fs::exists(*timeline.picturesFolder));
}

TEST_F(FramePipelineTest, TheRealFunnelRunsBehindTheSeam)
{
    FramePipeline pipeline(FrameFunnelSettings {}, root / "frames", [] { return ThermalState::nominal; });
    for (int index = 0; index < 6; ++index) {
        // Two flat shades, three frames each, so the picture changes once, at 3.0. How many
        // pictures the real funnel keeps is left open; those it lists must have a file.
        const std::uint8_t shade = index < 3 ? 30 : 220;
        pipeline.submitAndWait({Image::filled(320, 180, shade, shade, shade), double(index)});
    }
    const auto timeline = pipeline.finish(10);
    EXPECT_EQ(timeline.sampled, 6);
    EXPECT_EQ(timeline.dropped, 0);
    for (const auto& picture : timeline.pictures)
        EXPECT_TRUE(fs::exists(picture.url));
    timeline.deleteFiles();
}

TEST_F(FramePipelineTest, TheAnalysisRunsOnALowerPriorityThreadOfItsOwn)
{
    script->steps[1.0] = {true, {}};
    // Declared before the pipeline so that they outlive it, as its change callback writes to them
    // from the analysis thread.
    std::atomic<pid_t> thread = 0;
    std::atomic<int> niceness = 0;
    FramePipeline::Seams seams;
    seams.funnel = [this](const FrameFunnelSettings&) { return std::make_unique<ScriptedFunnel>(script); };
    FramePipeline pipeline(
        FrameFunnelSettings {}, root / "frames", [] { return ThermalState::nominal; }, nullptr, {},
        [&](double) {
            thread = pid_t(::syscall(SYS_gettid));
            errno = 0;
            // On Linux, process 0 here means the calling thread, so this is the niceness of the
            // analysis thread alone.
            niceness = ::getpriority(PRIO_PROCESS, 0);
        },
        false, nullptr, seams);
    pipeline.submitAndWait(frame(1.0));
    pipeline.finish();
    // Still 0 if the callback never ran, in which case the two checks after it would say nothing
    // about the thread.
    EXPECT_NE(thread.load(), 0);
    EXPECT_NE(thread.load(), pid_t(::syscall(SYS_gettid)));
    // A higher niceness means a lower priority.
    EXPECT_GE(niceness.load(), 10);
}

TEST_F(FramePipelineTest, TheServersRefusalEndsThePicturesOfARecording)
{
    ServerStandIn server;
    server.start();
    // The 451 answer travels through the real HTTP transport and must come out of the moderator as
    // a block. The screens last 6 s and 11 s, so both would be pictured otherwise.
    server.script("POST", "/v1/moderate", StandInReply::text(451, "{\"error\":\"refused\"}"));
    changesAt({3.0, 9.0});
    auto moderator
        = std::make_shared<ProxyPictureModerator>(server.baseURL(), "key-1", std::make_shared<CurlTransport>());
    auto pipeline = make(true, moderator);
    for (const double time : {3.0, 9.0})
        pipeline->submitAndWait(frame(time));
    const auto timeline = pipeline->finish(20);
    EXPECT_EQ(server.requestCount(), 1u) << "the second change is within 30 s";
    EXPECT_EQ(timeline.explicitAt, 3.0);
    EXPECT_EQ(explicitAt.load(), 3.0);
    EXPECT_TRUE(timeline.pictures.empty());
    EXPECT_FALSE(fs::exists(*timeline.picturesFolder));
    EXPECT_EQ(timeline.moments.size(), 2u);
}

} // namespace
