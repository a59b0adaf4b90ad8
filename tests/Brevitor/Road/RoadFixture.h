#pragma once

// A recording of the slide show's window from the pick to a saved history entry, in process,
// over every real layer: the capture of the test display and sound server, live captions, the
// server clients over libcurl against the server stand-in, the history file, the kept pictures
// and the recovery journal in a temporary history folder, on the real clock.

#include "../Controller/RecordModelFixture.h"

#include "Brevitor/Controller/ContentSharingPicker.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Platform/X11/X11ShareableContent.h"
#include "support/EventWait.h"
#include "support/RecordModelProbe.h"
#include "support/RoadWiring.h"
#include "support/SlideShow.h"
#include "support/TemporaryFolder.h"
#include "support/X11TestWindow.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Brevitor::Testing {

// Stands for the picker dialog and its user: lists what it may offer, on a thread of its own,
// and picks the slide show's window by its title and class.
class SlideShowPicker final : public ContentSharingPicker {
public:
    ~SlideShowPicker() override
    {
        if (lister_.joinable()) lister_.join();
    }

    void present() override
    {
        if (lister_.joinable()) lister_.join();
        lister_ = std::thread([this] {
            try {
                const auto offer = ContentSharingPicker::offer(defaultConfiguration());
                for (const auto& window : offer.windows)
                    if (window.title == BrevitorKit::Testing::SlideShow::title
                        && window.className == BrevitorKit::Testing::SlideShow::className) {
                        reportPicked(BrevitorKit::X11ShareableContent::filter(window));
                        return;
                    }
                reportCancelled();
            } catch (...) {
                reportFailed(std::current_exception());
            }
        });
    }

private:
    std::thread lister_;
};

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
        BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingSoundServer());
        // The frame folders go under the cache folder.
        ::setenv("XDG_CACHE_HOME", cacheFolder().c_str(), 1);
        ContentSharingPicker::setShared(picker);
        server.start();
        answerRecordings(server);
        wiring = std::make_unique<RoadWiring>(server.baseURL(), historyFolder());
        defaults = std::make_unique<UserDefaults>(QString::fromStdString((folder / "settings.json").string()));
        model = std::make_unique<RecordModel>(*defaults,
            RecordModel::Seams {
                BrevitorKit::systemClock(), BrevitorKit::systemSleep, std::make_shared<FakeKeepAwake>()});
        probe = std::make_unique<RecordModelProbe>(*model);
        model->requestAttention = [] {};
        wiring->install(*model);
        model->onProblem
            = [this](const std::string& code, const std::optional<std::string>&) { problems.push_back(code); };
    }

    void TearDown() override
    {
        probe.reset();
        model.reset();
        wiring.reset();
        show.reset();
        server.stop();
        ContentSharingPicker::setShared(nullptr);
        ::unsetenv("XDG_CACHE_HOME");
    }

    std::filesystem::path historyFolder() const { return folder / "history"; }
    std::filesystem::path cacheFolder() const { return folder / "cache"; }

    // The slide show on screen, chosen in the picker from the real listing: the model is ready
    // with the window's preview.
    void pickSlideShow()
    {
        show = std::make_unique<BrevitorKit::Testing::SlideShow>(40, 40, 960, 540);
        model->choose();
        ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::ready && model->preview(); }));
        ASSERT_TRUE(model->filter());
        ASSERT_FALSE(model->filter()->includedWindows.empty());
        EXPECT_EQ(model->filter()->content.window, show->window());
    }

    // Starts, plays the spoken track and waits until `seconds` of sound were recorded.
    void recordFor(double seconds)
    {
        model->start();
        ASSERT_EQ(model->phase(), Phase::recording);
        playback = std::make_unique<BrevitorKit::Testing::Playback>(BrevitorKit::Testing::spokenTrack(seconds + 5));
        ASSERT_TRUE(handleEventsUntil(
            [&] { return model->phase() != Phase::recording || model->stats().soundSeconds() >= seconds; },
            int(seconds * 1000) + 30000));
    }

    // Stops (when still recording) and waits until finishing is over.
    void stopAndFinish()
    {
        model->stop();
        ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::finishing; }, 120000));
        playback.reset();
    }

    // Waits until the history has answered `count` hand-overs.
    void historyAnswers(std::size_t count)
    {
        ASSERT_TRUE(handleEventsUntil([&] { return wiring->outcomes.size() >= count; }));
    }

    std::vector<BrevitorKit::HistoryEntry> storedEntries()
    {
        return wiring->store().list(std::nullopt, std::nullopt, {});
    }

    // Folders left under the frames' cache folder. A listing that a folder deleted meanwhile
    // cuts short is made again.
    std::vector<std::filesystem::path> frameFolders() const
    {
        for (;;) {
            std::vector<std::filesystem::path> left;
            std::error_code error, gone;
            std::filesystem::recursive_directory_iterator item(cacheFolder(), error), end;
            for (; !error && item != end; item.increment(error))
                if (item->is_directory(gone)
                    && item->path().filename().string().find(BrevitorKit::FrameFolders::prefix) != std::string::npos)
                    left.push_back(item->path());
            if (!error || !std::filesystem::exists(cacheFolder())) return left;
        }
    }
    // The entry folders of kept pictures.
    std::vector<std::filesystem::path> pictureFolders() const
    {
        std::vector<std::filesystem::path> left;
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(historyFolder() / "Pictures", error))
            left.push_back(item.path());
        return left;
    }

    // The history file's own check, over a connection of its own.
    std::string integrityCheck() const
    {
        sqlite3* database = nullptr;
        std::string result = "not opened";
        const auto file = historyFolder() / RoadWiring::storeName;
        if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            sqlite3_finalize(statement);
        }
        sqlite3_close(database);
        return result;
    }

    BrevitorKit::Testing::TemporaryFolder folder;
    BrevitorKit::Testing::ServerStandIn server;
    std::unique_ptr<RoadWiring> wiring;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<RecordModel> model;
    std::unique_ptr<RecordModelProbe> probe;
    std::unique_ptr<BrevitorKit::Testing::SlideShow> show;
    std::unique_ptr<BrevitorKit::Testing::Playback> playback;
    std::vector<std::string> problems;
    std::shared_ptr<SlideShowPicker> picker = std::make_shared<SlideShowPicker>();
};

} // namespace Brevitor::Testing
