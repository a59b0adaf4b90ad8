/*
 * Checks how the pictures of a video timeline are sent for description in batches, and what
 * happens on delays, failures, missing files and a stop. A fixture writes real JPEG files and a
 * timeline that points to them, and a fake describer records each request and can hold it until
 * the test lets go. Tests that hold requests run the code on a second thread, wait for a known
 * number of calls, release them in a chosen order and join before reading the result. Waits before
 * a retry are recorded instead of slept. The last test covers the speech context alone.
 */
#include "BrevitorKit/Capture/FrameDescriptions.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/JPEG/JPEGEncoder.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;

namespace {

// A describer whose answers the test decides, and may hold until it releases them.
class HeldDescriber final : public FrameDescribing {
public:
    // What one request contained, copied on arrival so that a test can examine it after the frames
    // are gone.
    struct Call {
        std::vector<double> times;
        std::vector<std::size_t> jpegSizes;
        std::vector<std::string> texts;
        std::string context;
        std::size_t finishedBefore = 0; // calls finished when this one started
    };
    // The answer of call `index`; it may throw to fail the call.
    using Answer = std::function<std::vector<FrameDescription>(std::size_t index, const std::vector<FrameToDescribe>&)>;

    // Without holds, each call answers at once. With it, a call blocks until release is called
    // with its index or its token is stopped.
    explicit HeldDescriber(Answer answer, bool holds = false) : answer_(std::move(answer)), holds_(holds) {}

    // Calls are numbered in order of arrival, which with several workers need not be the order of
    // the batches. A call is recorded and announced before it blocks, so a test can see it while
    // it is held. Being released or stopped ends the wait, and a stopped call throws even if it
    // was released too.
    std::vector<FrameDescription> describe(
        std::vector<FrameToDescribe> frames, const std::string& context, std::stop_token token) override
    {
        std::unique_lock lock(mutex_);
        const std::size_t index = calls_.size();
        // The count of finished calls is taken on arrival, so it tells which calls had to end
        // before this one could begin.
        Call call{{}, {}, {}, context, finished_};
        for (const auto& frame : frames) {
            call.times.push_back(frame.time);
            call.jpegSizes.push_back(frame.jpeg.size());
            call.texts.push_back(frame.onScreenText);
        }
        calls_.push_back(std::move(call));
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        changed_.notify_all();
        // The wait gives up the mutex, which lets other calls enter and the test look at the
        // records. Released indices stay in a set, so a release that comes before the wait is not
        // lost.
        if (holds_) changed_.wait(lock, token, [&] { return released_.contains(index); });
        // The counters are updated before the token is checked, so a cancelled call also counts as
        // finished and no longer as in flight.
        --inFlight_;
        ++finished_;
        changed_.notify_all();
        if (token.stop_requested()) throw Cancelled();
        // The answer runs without the lock, so one that is slow or throws does not block other
        // calls.
        lock.unlock();
        return answer_(index, frames);
    }

    // Returns false after 10 seconds, so a batch that never starts fails the test instead of
    // hanging it. The test for at least count calls also holds when they arrived before the wait
    // began.
    bool waitForCalls(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return calls_.size() >= count; });
    }
    void release(std::size_t index)
    {
        std::lock_guard lock(mutex_);
        released_.insert(index);
        changed_.notify_all();
    }
    // Returns a copy made under the lock, because other workers may still be adding calls.
    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t maxInFlight() const
    {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }

private:
    Answer answer_;
    bool holds_;
    mutable std::mutex mutex_;
    // The _any variant is needed because its wait accepts a stop token, which
    // std::condition_variable does not offer.
    std::condition_variable_any changed_;
    std::vector<Call> calls_;
    std::set<std::size_t> released_;
    std::size_t inFlight_ = 0, maxInFlight_ = 0, finished_ = 0;
};

// One description per frame, "at <time>".
std::vector<FrameDescription> echo(std::size_t, const std::vector<FrameToDescribe>& frames)
{
    std::vector<FrameDescription> result;
    // std::to_string writes six decimals, so the frame at 40 s becomes "at 40.000000".
    for (const auto& frame : frames) result.push_back({frame.time, "at " + std::to_string(frame.time)});
    return result;
}

std::vector<double> timesOf(const std::vector<FrameDescription>& descriptions)
{
    std::vector<double> times;
    for (const auto& description : descriptions) times.push_back(description.time);
    return times;
}

// Sleeps that only count, from any thread; a stopped token throws as the real one does.
struct CountedSleep {
    struct Waits {
        std::mutex mutex;
        std::vector<double> seconds;
    };
    // Shared ownership lets the function returned by sleep write to the same record that taken
    // reads, even if that function is copied or outlives this object.
    std::shared_ptr<Waits> waits = std::make_shared<Waits>();
    Sleep sleep() const
    {
        return [waits = waits](double seconds, std::stop_token token) {
            {
                // The inner block frees the mutex before the token is checked. The wait is
                // recorded first, so even a wait that is cancelled shows up in taken.
                std::lock_guard lock(waits->mutex);
                waits->seconds.push_back(seconds);
            }
            throwIfCancelled(token);
        };
    }
    std::vector<double> taken() const
    {
        std::lock_guard lock(waits->mutex);
        return waits->seconds;
    }
};

class FrameDescriptionsTest : public ::testing::Test {
protected:
    // A timeline of `count` describe moments 5 s apart, each with a real JPEG in the frame
    // folder, and a text-only moment between each two.
    VisualTimeline timeline(std::size_t count)
    {
        VisualTimeline made;
        made.folder = folder.path();
        // Picture i is moment 2i, at 5i seconds, and the text-only moment after it is 2i + 1. The
        // ninth picture is therefore moments[16], at 40 s.
        for (std::size_t index = 0; index < count; ++index) {
            const double time = 5.0 * double(index);
            const auto picture = Image::filled(64, 36, std::uint8_t(index * 13), 90, 200);
            const auto jpeg = *JPEGEncoder::encode(picture, 512, 0.7);
            char name[32];
            // Padding to eight characters turns 40 s into 00040.00.jpg, so names sort in order of
            // time.
            std::snprintf(name, sizeof name, "%08.2f.jpg", time);
            // The stream is a temporary and closes at the end of this statement, so the bytes are
            // in the file before its path is handed on.
            std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
            made.moments.push_back({time, FrameDecision::Use::describe, "text " + std::to_string(index), folder / name});
            made.moments.push_back({time + 1, FrameDecision::Use::textOnly, "only text", std::nullopt});
        }
        return made;
    }

    TemporaryFolder folder;
    CountedSleep sleeps;
};

TEST_F(FrameDescriptionsTest, ATimelineWithoutPicturesToDescribeMakesNoRequest)
{
    HeldDescriber describer(echo);
    VisualTimeline onlyText;
    // Four ways for a moment to drop out: it is meant for text only, it is capped, it has no file,
    // or its file does not exist. Since nothing is left, the describer must not be called even
    // with an empty batch.
    onlyText.moments = {{1, FrameDecision::Use::textOnly, "a", std::nullopt}, {2, FrameDecision::Use::capped, "", std::nullopt},
        {3, FrameDecision::Use::describe, "no file", std::nullopt}, {4, FrameDecision::Use::describe, "", folder / "missing.jpg"}};
    EXPECT_TRUE(FrameDescriptions::describe(onlyText, std::nullopt, describer, 2, sleeps.sleep(), {}).empty());
    EXPECT_TRUE(describer.calls().empty());
}

TEST_F(FrameDescriptionsTest, SeventeenFramesGoInBatchesOfEightEightAndOneAndTheThirdWaitsForASlot)
{
    HeldDescriber describer(echo, true);
    const VisualTimeline frames = timeline(17);
    std::vector<FrameDescription> result;
    // The call blocks while its requests are held, so it runs on its own thread and this one is
    // free to release them.
    std::jthread caller([&] { result = FrameDescriptions::describe(frames, std::nullopt, describer, 2, sleeps.sleep(), {}); });

    // The first two batches race to the describer; the one of the second batch finishes first.
    ASSERT_TRUE(describer.waitForCalls(2));
    const auto started = describer.calls();
    // Batches begin at 0, 40 and 80 s, so the first time in a call tells which batch it is. The
    // index of the other early call is then 1 - second.
    const std::size_t second = started[0].times.front() == 40 ? 0 : 1;
    describer.release(second);
    // The third call can arrive only now, because both slots were taken until the release above.
    ASSERT_TRUE(describer.waitForCalls(3));
    describer.release(1 - second);
    describer.release(2);
    // Joining comes before result is read, as the other thread writes to it.
    caller.join();

    auto calls = describer.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1 - second].times.front(), 0);
    EXPECT_EQ(calls[second].times.front(), 40);
    EXPECT_EQ(calls[0].times.size(), 8u);
    EXPECT_EQ(calls[1].times.size(), 8u);
    EXPECT_EQ(calls[2].times, std::vector<double>{80});
    EXPECT_EQ(calls[2].finishedBefore, 1u) << "the third starts once one of the first two has finished";
    EXPECT_EQ(describer.maxInFlight(), 2u);
    // Puts the first batch at index 0 whichever call arrived first, so the checks below can name
    // its text.
    if (second == 0) std::swap(calls[0], calls[1]);
    EXPECT_EQ(calls[0].texts.front(), "text 0") << "the moment's text goes with its picture";
    EXPECT_GT(calls[0].jpegSizes.front(), 100u) << "the file's bytes";

    std::vector<double> expected;
    for (int index = 0; index < 17; ++index) expected.push_back(5.0 * index);
    EXPECT_EQ(timesOf(result), expected) << "sorted although the second batch finished first";
    EXPECT_TRUE(sleeps.taken().empty());
}

TEST_F(FrameDescriptionsTest, AConcurrencyBelowOneRunsOneBatchAtATime)
{
    for (const int concurrency : {0, -4}) {
        HeldDescriber describer(echo);
        const auto result = FrameDescriptions::describe(timeline(17), std::nullopt, describer, concurrency, sleeps.sleep(), {});
        EXPECT_EQ(result.size(), 17u) << concurrency;
        const auto calls = describer.calls();
        ASSERT_EQ(calls.size(), 3u);
        // Call number index starts after exactly index others have finished, which rules out any
        // overlap. Zero and negative values are thus treated as one.
        for (std::size_t index = 0; index < calls.size(); ++index) EXPECT_EQ(calls[index].finishedBefore, index) << concurrency;
    }
}

TEST_F(FrameDescriptionsTest, AHugeConcurrencyRunsEveryBatchWithNoMoreWorkersThanBatches)
{
    HeldDescriber describer(echo);
    const auto result = FrameDescriptions::describe(
        timeline(17), std::nullopt, describer, std::numeric_limits<int>::max(), sleeps.sleep(), {});
    EXPECT_EQ(result.size(), 17u);
    EXPECT_EQ(describer.calls().size(), 3u);
    // An upper bound and not an equality, because calls that are not held may finish before the
    // next one starts.
    EXPECT_LE(describer.maxInFlight(), 3u);
}

TEST_F(FrameDescriptionsTest, AFailedBatchIsRetriedOnceAfterASecondAndATwiceFailedOneYieldsNothing)
{
    struct Case {
        std::string name;
        std::set<std::size_t> failingCalls;
        std::size_t expectedCalls;
        std::size_t expectedDescriptions;
        std::size_t expectedWaits;
    };
    // Indices count calls and not batches. When call 0 fails, call 1 is its retry and calls 2 and
    // 3 are the other batches, four in all. When the retry fails too, the first batch's eight
    // frames are lost and 17 - 8 = 9 descriptions remain. Both cases wait once, since there is no
    // third attempt.
    const std::vector<Case> cases = {
        {"the first call fails, the retry succeeds", {0}, 4, 17, 1},
        {"both calls of the first batch fail", {0, 1}, 4, 9, 1},
    };
    for (const auto& test : cases) {
        CountedSleep counted;
        // One batch at a time, so the calls come in a known order.
        HeldDescriber describer([&](std::size_t index, const std::vector<FrameToDescribe>& frames) {
            if (test.failingCalls.contains(index)) throw LLMError::contentBlocked(std::string(LLMError::contentBlockedMessage));
            return echo(index, frames);
        });
        const auto result = FrameDescriptions::describe(timeline(17), std::nullopt, describer, 1, counted.sleep(), {});
        EXPECT_EQ(describer.calls().size(), test.expectedCalls) << test.name;
        EXPECT_EQ(result.size(), test.expectedDescriptions) << test.name;
        // Builds a list of expectedWaits entries of 1.0, so the number of waits and their length
        // are checked together.
        EXPECT_EQ(counted.taken(), std::vector<double>(test.expectedWaits, 1.0)) << test.name;
        const auto calls = describer.calls();
        EXPECT_EQ(calls[1].times, calls[0].times) << test.name << ": the same batch";
        EXPECT_EQ(calls[1].context, calls[0].context) << test.name;
    }
}

TEST_F(FrameDescriptionsTest, DescriptionsOutOfOrderAreSortedStablyByTime)
{
    // Nine frames make a batch of eight and one of a single frame. The answers deliberately match
    // neither the number nor the times of the frames, and they are still kept, even the one at -1.
    // Equal times keep their order within a batch and then by batch, so "late" precedes "also
    // late".
    HeldDescriber describer([](std::size_t index, const std::vector<FrameToDescribe>&) {
        if (index == 0) return std::vector<FrameDescription>{{9, "late"}, {2, "first of two"}, {2, "second of two"}};
        return std::vector<FrameDescription>{{5, "middle"}, {-1, "before all"}, {9, "also late"}};
    });
    const auto result = FrameDescriptions::describe(timeline(9), std::nullopt, describer, 1, sleeps.sleep(), {});
    EXPECT_EQ(result, (std::vector<FrameDescription>{{-1, "before all"}, {2, "first of two"}, {2, "second of two"}, {5, "middle"},
                          {9, "late"}, {9, "also late"}}));
}

TEST_F(FrameDescriptionsTest, AFileRemovedBeforeItsBatchStartsIsLeftOutOfThatBatch)
{
    HeldDescriber describer(echo, true);
    const VisualTimeline frames = timeline(10);
    std::vector<FrameDescription> result;
    std::jthread caller([&] { result = FrameDescriptions::describe(frames, std::nullopt, describer, 1, sleeps.sleep(), {}); });
    // With one worker and the first batch held, the second batch is already planned but its files
    // have not been read. Removing one at this point shows that reading happens when a batch
    // starts.
    ASSERT_TRUE(describer.waitForCalls(1));
    std::filesystem::remove(*frames.moments[16].imageURL); // the ninth picture, at 40 s
    describer.release(0);
    ASSERT_TRUE(describer.waitForCalls(2));
    describer.release(1);
    caller.join();
    // The second batch held the pictures at 40 and 45 s. The missing one is skipped without
    // failing its neighbour, so 8 + 1 descriptions remain.
    EXPECT_EQ(describer.calls()[1].times, std::vector<double>{45});
    EXPECT_EQ(result.size(), 9u);
}

TEST_F(FrameDescriptionsTest, AStopEndsTheBatchesWithoutRetryOrFurtherRequests)
{
    HeldDescriber describer(echo, true);
    const VisualTimeline frames = timeline(17);
    std::stop_source stop;
    // The entry placed here beforehand shows whether the call returned normally: its result
    // replaces this one, while an exception would leave it.
    std::vector<FrameDescription> result = {{1, "not yet"}};
    std::jthread caller(
        [&] { result = FrameDescriptions::describe(frames, std::nullopt, describer, 2, sleeps.sleep(), stop.get_token()); });
    ASSERT_TRUE(describer.waitForCalls(2));
    // Either of the first two calls may be number 0, but both carry eight frames, so the expected
    // count does not depend on which came first.
    describer.release(0);
    ASSERT_TRUE(describer.waitForCalls(3));
    // At this moment two calls are held. Stopping wakes both, and they throw Cancelled, which must
    // not be handled like a failure that earns a retry.
    stop.request_stop();
    caller.join();

    EXPECT_EQ(describer.calls().size(), 3u) << "no retry of the batches cut short";
    EXPECT_TRUE(sleeps.taken().empty());
    EXPECT_EQ(result.size(), 8u) << "what the finished batch gave";
}

TEST_F(FrameDescriptionsTest, EachBatchCarriesTheSpeechAroundIt)
{
    Transcript transcript;
    // The first batch spans 0 … 35 s, so its window ends at 55. The second has one picture at 40 s
    // and a window of 20 … 60. The segment at 21 s falls in both, the one ending at 19 s only in
    // the first, and the one starting at 60 s only in the second, on its edge.
    transcript.segments = {{18, 19, "Long before.", "a"}, {21, 24, "Just inside.", "b"}, {60, 61, "Within.", "a"}};
    HeldDescriber describer(echo);
    FrameDescriptions::describe(timeline(9), transcript, describer, 1, sleeps.sleep(), {});
    const auto calls = describer.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].context, "[0:18] Speaker 1: Long before.\n[0:21] Speaker 2: Just inside.") << "0 to 35 s, 20 s on each side";
    // Speaker a is still number 1 here although b speaks first in this excerpt, so the numbers
    // come from the whole transcript and stay the same across batches.
    EXPECT_EQ(calls[1].context, "[0:21] Speaker 2: Just inside.\n[1:00] Speaker 1: Within.") << "one picture at 40 s";
}

TEST(FrameDescriptionsContext, TakesTheSegmentsThatStartOrEndInTheWindow)
{
    const auto batch = [](std::vector<double> times) {
        std::vector<FrameToDescribe> frames;
        for (const double time : times) frames.push_back({time, {}, ""});
        return frames;
    };
    const auto segments = [](std::vector<Transcript::Segment> list) {
        Transcript transcript;
        transcript.segments = std::move(list);
        return std::optional<Transcript>(std::move(transcript));
    };
    struct Case {
        std::string name;
        std::vector<FrameToDescribe> batch;
        std::optional<Transcript> transcript;
        std::string context;
    };
    // For pictures at 50 and 60 s the window is 30 … 80, ends included. A segment from 10 to 100
    // has neither end inside and is left out, although it overlaps the window. Stamps drop
    // fractions, so 59.9 reads 0:59, and gain an hour part from 3600 s, so 3725.4 reads 1:02:05.
    // Segments stay in transcript order, even when a later one comes first. Labels appear only
    // when the transcript has more than one speaker.
    const std::vector<Case> cases = {
        {"no transcript", batch({50}), std::nullopt, ""},
        {"no frames", {}, segments({{50, 51, "Hello.", std::nullopt}}), ""},
        {"a segment spanning the whole window", batch({50, 60}), segments({{10, 100, "All along.", std::nullopt}}), ""},
        {"both ends of the window are inside", batch({50, 60}),
            segments({{20, 30, "Ends at the edge.", std::nullopt}, {80, 90, "Starts at the edge.", std::nullopt},
                {80.01, 81, "Past it.", std::nullopt}}),
            "[0:20] Ends at the edge.\n[1:20] Starts at the edge."},
        {"stamps below and past the hour", batch({3710}),
            segments({{3725.4, 3726, "Past the hour.", std::nullopt}, {3699.9, 3700, "Just before.", std::nullopt}}),
            "[1:02:05] Past the hour.\n[1:01:39] Just before."},
        {"under a minute", batch({50}), segments({{59.9, 61, "Almost a minute.", std::nullopt}}), "[0:59] Almost a minute."},
        {"one speaker has no label", batch({5}), segments({{1, 2, "Alone.", "s1"}, {3, 4, "Still alone.", "s1"}}),
            "[0:01] Alone.\n[0:03] Still alone."},
        {"a negative start reads 0", batch({5}), segments({{-3, 1, "Early.", std::nullopt}}), "[0:00] Early."},
    };
    for (const auto& test : cases) EXPECT_EQ(FrameDescriptions::context(test.batch, test.transcript), test.context) << test.name;
}

} // namespace
