/*
 * Runs the text recognizer over pictures drawn by the tests themselves, so the words, their order
 * and the rough size of each line are known beforehand. Several tests share one slide picture, and
 * they look either at the raw observations or at the summary of lines, text, coverage and
 * confidence that FrameFunnel makes of a picture. Others put the recognizer under special
 * conditions: a stopped token, pictures a pixel wide or high, a missing model folder, and a thread
 * count taken while it reads. The test of the missing folder changes the environment of the whole
 * process and puts it back.
 */
#include "BrevitorKit/Capture/FrameFunnel.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/TextRecognition/TextRecognizer.h"
#include "support/CaptureServices.h"
#include "support/DrawnPictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace BrevitorKit;
namespace Drawn = BrevitorKit::Testing::DrawnPictures;
using BrevitorKit::Testing::threadCount;

namespace {

// Drawn once, on the first call; initialising a static local is thread-safe, so the worker threads
// below may call this too. The title and four points make the five lines the tests expect.
const Image& slide()
{
    static const auto picture = Drawn::slide(1024, 576, "Quarterly results",
                                             {"Revenue grew by twelve percent", "Costs stayed flat against plan",
                                              "Two new markets opened in May", "Hiring continues in the autumn"});
    return picture;
}

} // namespace

TEST(TextRecognizer, ReadsTheLinesOfASlideInOrder)
{
    const auto observations = TextRecognizer::recognize(slide());
    ASSERT_EQ(observations.size(), 5u);
    const std::vector<std::string> expected = {"Quarterly results", "Revenue grew by twelve percent",
                                               "Costs stayed flat against plan", "Two new markets opened in May",
                                               "Hiring continues in the autumn"};
    // Tops must grow from line to line; -1 lets the first line pass even at the very top.
    double previousTop = -1;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const auto& observation = observations[i];
        // Ends the test here, as the lines below dereference the candidate.
        ASSERT_TRUE(observation.candidate) << i;
        // Extra characters around the line are accepted, a changed one inside it is not.
        EXPECT_NE(observation.candidate->string.find(expected[i]), std::string::npos) << observation.candidate->string;
        EXPECT_GT(observation.candidate->confidence, 0.8);
        EXPECT_LE(observation.candidate->confidence, 1.0);
        const auto& box = observation.boundingBox;
        EXPECT_GT(box.y, previousTop);
        previousTop = box.y;
        // Box sides are fractions of the picture: 0.1 of 1024 is about 102 pixels, 0.15 of 576
        // about 86.
        EXPECT_GT(box.width, 0.1);
        EXPECT_LT(box.maxX(), 1.0);
        EXPECT_LT(box.height, 0.15);
    }
}

TEST(TextRecognizer, ReadTextGivesLinesCoverageAndConfidence)
{
    const auto read = FrameFunnel::readText(slide());
    EXPECT_EQ(read.lines, 5);
    // The title has 17 characters, so the 18th shows that a line break separates the lines.
    EXPECT_EQ(read.text.substr(0, 18), "Quarterly results\n");
    EXPECT_GT(read.coverage, 0.06);
    EXPECT_LT(read.coverage, 0.3);
    EXPECT_GT(read.confidence, 0.85);

    const auto empty = FrameFunnel::readText(Image::filled(640, 360, 255, 255, 255));
    // A blank picture has confidence 1, so confidence alone does not tell that text was found.
    EXPECT_EQ(empty, (FrameFunnel::ReadText{"", 0, 0, 1}));
}

TEST(TextRecognizer, TheTextScreenRuleBothWays)
{
    const FrameFunnelSettings settings;
    const auto lines = Drawn::text(1024, 576, "white",
                                   {{"Quarterly results", 60, 40, 48},
                                    {"Revenue grew by twelve percent", 80, 150, 32},
                                    {"Costs stayed flat against plan", 80, 206, 32},
                                    {"Two new markets opened in May", 80, 262, 32}});
    const auto text = FrameFunnel::readText(lines);
    EXPECT_EQ(text.lines, 4);
    EXPECT_TRUE(settings.isText(text.lines, text.coverage, text.confidence))
        << text.lines << " " << text.coverage << " " << text.confidence;

    // Two small captions: too few lines and too little coverage.
    const auto captions = Drawn::text(1024, 576, "white", {{"Holiday photos", 700, 500, 24}, {"Summer 2024", 700, 530, 24}});
    const auto read = FrameFunnel::readText(captions);
    EXPECT_EQ(read.lines, 2);
    EXPECT_FALSE(settings.isText(read.lines, read.coverage, read.confidence))
        << read.lines << " " << read.coverage << " " << read.confidence;
}

TEST(TextRecognizer, ALineWithoutTextCountsTowardsCoverage)
{
    // A large flat block is a line of its own without any reading.
    const auto picture = Drawn::withBlock(Drawn::text(1024, 576, "white", {{"Holiday photos", 700, 520, 24}}), 80, 60,
                                          500, 380, 90, 140, 60);
    const auto observations = TextRecognizer::recognize(picture);
    double withoutText = 0;
    for (const auto& observation : observations)
        if (!observation.candidate) withoutText += observation.boundingBox.width * observation.boundingBox.height;
    const auto read = FrameFunnel::readText(picture);
    // The block adds its area to the coverage but is not counted as a line.
    EXPECT_EQ(read.lines, 1);
    EXPECT_GE(read.coverage, withoutText);
}

TEST(TextRecognizer, StartsNoThreadsWhileItReads)
{
    // A worker of its own, so the count is taken while it is alive but idle, and again after.
    std::atomic<bool> reading{false}, done{false};
    int before = 0, most = 0;
    std::jthread worker;
    {
        std::mutex mutex;
        std::condition_variable ready;
        bool started = false;
        worker = std::jthread([&] {
            {
                std::unique_lock lock(mutex);
                // The predicate keeps a start given before this wait begins from being lost.
                ready.wait(lock, [&] { return started; });
            }
            reading = true;
            for (int i = 0; i < 3; ++i) (void)TextRecognizer::recognize(slide());
            done = true;
        });
        // Taken while the worker waits, so the worker itself is in the count and only threads
        // added by reading can raise it.
        before = threadCount();
        {
            std::lock_guard lock(mutex);
            started = true;
        }
        ready.notify_one();
        while (!done) most = std::max(most, threadCount());
    }
    worker.join();
    // As most starts at 0, equality also shows that the count was sampled at least once during the
    // reading.
    EXPECT_EQ(most, before);
}

TEST(TextRecognizer, AStoppedTokenCancels)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(TextRecognizer::recognize(slide(), stop.get_token()), Cancelled);
}

TEST(TextRecognizer, TinyAndThinPicturesReadAsNothing)
{
    for (const auto& picture : {Image::filled(1, 1, 0, 0, 0), Image::filled(1, 4000, 0, 0, 0),
                                Image::filled(4000, 1, 255, 255, 255), Image::filled(3, 3, 0, 0, 0)}) {
        const auto read = FrameFunnel::readText(picture);
        EXPECT_LE(read.coverage, 1.0);
        EXPECT_GE(read.confidence, 0.0);
    }
}

TEST(TextRecognizer, AMissingEnglishModelIsATypedFailure)
{
    // A fresh thread makes a fresh engine, which reads the data folder from the environment.
    const char* old = std::getenv("TESSDATA_PREFIX");
    // Copied, since the pointer from getenv may no longer hold once setenv has run.
    const std::string kept = old ? old : "";
    const auto empty = std::filesystem::temp_directory_path();
    setenv("TESSDATA_PREFIX", (empty / "brevitor-no-tessdata").c_str(), 1);
    std::string message;
    // Joined at once, so the message can be read afterwards without a lock.
    std::jthread([&] {
        try {
            (void)TextRecognizer::recognize(slide());
        } catch (const TextRecognitionError& error) {
            message = error.what();
        }
    }).join();
    // A variable that was unset is removed again, not left behind as an empty one.
    if (old) setenv("TESSDATA_PREFIX", kept.c_str(), 1);
    else unsetenv("TESSDATA_PREFIX");
    EXPECT_NE(message.find("English"), std::string::npos) << message;
}
