#pragma once

// The steps of a recording as a user takes them in the built application, for the roads'
// tests: launch, the welcome, the picker, start, the pill's stop button and the quit. Each
// step waits, with a bound, on what the application shows or writes, and fails the test when
// it does not come.

#include "AppRun.h"
#include "ScreenReading.h"

#include "support/SlideShow.h"
#include "support/X11TestWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace Brevitor::EndToEnd {

// "12.3 s"
inline std::string secondsText(std::chrono::steady_clock::duration length)
{
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << std::chrono::duration<double>(length).count() << " s";
    return text.str();
}

class RoadSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        BREVITOR_REQUIRE_SERVICE(missingServices());
        // Live captions on, as chosen in an earlier run.
        home.writeSettings(R"({"showsLiveCaptions": true})");
    }

    void TearDown() override
    {
        if (app && app->running()) {
            screenshot(road + "-left-running");
            app->kill();
        }
        // What Glanceway said, for the one who reads a failure.
        if (app && HasFailure()) std::cerr << "Glanceway's output:\n" << app->log() << "\n";
    }

    // The slide show's window, in a process of its own.
    void showSlides() { slides = std::make_unique<BrevitorKit::Testing::SlideShow>(60, 300, 960, 540); }

    // Launches Glanceway and waits for its main window, with the keyboard's focus.
    void launch(AppRun::Options options = {})
    {
        app = std::make_unique<AppRun>(home, standIn, std::move(options));
        const auto found = User::waitForMainWindow(20s);
        ASSERT_TRUE(found) << "no main window; the log:\n" << app->log();
        window = *found;
        ASSERT_TRUE(User::activate(window));
    }

    // Return on the welcome agrees.
    void acceptWelcome()
    {
        User::key("Return");
        ASSERT_TRUE(waitUntil([&] { return home.settings().find("acceptedAIDisclosure") != std::string::npos; }, 10s))
            << "the welcome did not take Return";
    }

    // Return on the Summarize section opens the picker; typing `filter` keeps the slide show's
    // window, Return picks it, and the ready layout comes with the pill.
    void pickSlideShow(const std::string& filter = "Quarterly")
    {
        ASSERT_TRUE(User::activate(window));
        User::key("Return");
        const auto picker = User::waitForWindow("^Choose What to Record$", 10s);
        ASSERT_TRUE(picker) << "Return opened no picker";
        ASSERT_TRUE(User::activate(*picker));
        // The listing comes on a thread of its own; the slide show's row shows once it is in.
        User::type(filter);
        // Only the slide show's row is left: no screen matches.
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto text = User::textOf(*picker);
                return text.find("Slides") != std::string::npos && text.find("Screens") == std::string::npos;
            },
            10s))
            << "the picker does not show the slide show alone: " << User::textOf(*picker);
        screenshot(road + "-picker");
        User::key("Return");
        ASSERT_TRUE(User::waitForNoWindow("^Choose What to Record$", 10s)) << "the picker stayed";
        ASSERT_TRUE(User::waitForPill(10s)) << "no ready pill";
        ASSERT_TRUE(User::activate(window));
    }

    // Return on the ready layout starts: the main window goes, the pill stays, and the journal
    // is written once the live captions have something.
    void startRecording()
    {
        User::key("Return");
        recordingStarted = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil([&] { return !User::waitForMainWindow(0ms); }, 10s)) << "the main window stayed";
        const auto found = User::waitForPill(10s);
        ASSERT_TRUE(found) << "no recording pill";
        pill = *found;
    }

    // A click on the pill's red stop button.
    void clickStop()
    {
        const auto stop = pillStopButton(pill);
        ASSERT_TRUE(stop) << "no stop button on the pill";
        User::click(pill, stop->middleX(), stop->middleY());
    }

    // Ctrl+Q with nothing under way: Glanceway ends at once with status 0 and leaves no process.
    void quitAtOnce()
    {
        ASSERT_TRUE(User::activate(window));
        User::key("ctrl+q");
        const auto asked = std::chrono::steady_clock::now();
        const auto status = app->waitForExit(10s);
        printFigure(road + ": Ctrl+Q to the end of Glanceway", secondsText(std::chrono::steady_clock::now() - asked));
        ASSERT_TRUE(status) << "Glanceway did not quit; the log:\n" << app->log();
        EXPECT_EQ(*status, 0) << app->log();
        EXPECT_TRUE(waitUntil([&] { return app->leftProcesses().empty(); }, 5s)) << "a child of Glanceway is left";
    }

    // The name the road's screenshots carry after their number.
    std::string road = "road";
    AppHome home;
    StandIn standIn;
    std::unique_ptr<BrevitorKit::Testing::SlideShow> slides;
    std::unique_ptr<AppRun> app;
    std::uint32_t window = 0;
    std::uint32_t pill = 0;
    std::chrono::steady_clock::time_point recordingStarted;
};

} // namespace Brevitor::EndToEnd
