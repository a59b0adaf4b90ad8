#pragma once

// A recording's real layers in one process, wired as the application state wires them: the
// server clients over libcurl to the server stand-in with a test key (a new transport for each
// client), the history file, the kept pictures and the recovery journal in one history folder,
// and the history model that inserts each finished entry. Header only: the application's tests,
// the recording child and the recording benchmark build it.

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/History/HistoryModel.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "BrevitorKit/Capture/PictureStore.h"
#include "BrevitorKit/Capture/ProxyFrameDescriber.h"
#include "BrevitorKit/Capture/ProxyPictureModerator.h"
#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "support/RoadAnswers.h"
#include "support/ServerStandIn.h"
#include "support/SlideShow.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Brevitor::Testing {

// The pick of the slide show's window, as the picker hands it over.
inline std::shared_ptr<const BrevitorKit::ContentFilter> slideShowPick(const BrevitorKit::Testing::SlideShow& show)
{
    auto filter = std::make_shared<BrevitorKit::ContentFilter>();
    filter->style = BrevitorKit::ContentFilter::Style::window;
    filter->content
        = BrevitorKit::CaptureContent::forWindow(show.window(), {double(show.width()), double(show.height())});
    filter->includedWindows.push_back({{0, 0, double(show.width()), double(show.height())},
        BrevitorKit::Testing::SlideShow::title, BrevitorKit::Testing::SlideShow::className, std::nullopt});
    return filter;
}

class RoadWiring {
public:
    static constexpr const char* accountKey = "road-test-key";
    static constexpr const char* storeName = "History.store";

    // Opens (or creates) the history file in `historyFolder`. Throws what the store throws.
    RoadWiring(std::string baseURL, std::filesystem::path historyFolder)
        : baseURL_(std::move(baseURL))
        , folder_(std::move(historyFolder))
        , pictures_(folder_ / "Pictures")
        , journal_(folder_)
    {
        std::filesystem::create_directories(folder_);
        store_ = std::shared_ptr<BrevitorKit::SQLiteHistoryStore>(BrevitorKit::SQLiteHistoryStore::onDisk(storeFile()));
        history_ = std::make_unique<HistoryModel>(store_);
        history_->pictureStore = pictures_;
    }

    // The factories, the stores and the hand-over of finished entries, set on the model.
    void install(RecordModel& model)
    {
        const std::string base = baseURL_;
        model.makeCloudTranscriber = [base](const BrevitorKit::CloudTranscriber::Settings& settings) {
            return BrevitorKit::CloudTranscriber::make(std::make_shared<BrevitorKit::ProxyTranscriptionClient>(base,
                                                           accountKey, std::make_shared<BrevitorKit::CurlTransport>()),
                settings, std::nullopt);
        };
        model.makeSummaryBackend = [base]() -> std::shared_ptr<BrevitorKit::LLMBackend> {
            return std::make_shared<BrevitorKit::ProxyBackend>(base, accountKey,
                BrevitorKit::ProxyBackend::defaultMaxChunkTokens, 2, std::make_shared<BrevitorKit::CurlTransport>());
        };
        model.makeFrameDescriber = [base]() -> std::shared_ptr<BrevitorKit::FrameDescribing> {
            return std::make_shared<BrevitorKit::ProxyFrameDescriber>(
                base, accountKey, std::make_shared<BrevitorKit::CurlTransport>());
        };
        model.makePictureModerator = [base]() -> std::shared_ptr<BrevitorKit::PictureModerating> {
            return std::make_shared<BrevitorKit::ProxyPictureModerator>(
                base, accountKey, std::make_shared<BrevitorKit::CurlTransport>());
        };
        model.setPictureStore(pictures_);
        model.setRecovery(journal_);
        const auto handOver = [this](const BrevitorKit::HistoryEntry& entry, SaveCompletion completion) {
            history_->add(entry, [this, completion = std::move(completion)](bool stored) {
                outcomes.push_back(stored ? SaveOutcome::stored : SaveOutcome::refused);
                if (completion) completion(outcomes.back());
            });
        };
        model.onFinished = handOver;
        model.saveBeforeQuit = handOver;
    }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path storeFile() const { return folder_ / storeName; }
    const BrevitorKit::PictureStore& pictures() const { return pictures_; }
    const BrevitorKit::RecoveryJournal& journal() const { return journal_; }
    bool journalExists() const { return std::filesystem::exists(journal_.url()); }
    BrevitorKit::SQLiteHistoryStore& store() { return *store_; }
    HistoryModel& history() { return *history_; }

    // What the history answered, in order; GUI thread.
    std::vector<SaveOutcome> outcomes;

private:
    std::string baseURL_;
    std::filesystem::path folder_;
    BrevitorKit::PictureStore pictures_;
    BrevitorKit::RecoveryJournal journal_;
    std::shared_ptr<BrevitorKit::SQLiteHistoryStore> store_;
    std::unique_ptr<HistoryModel> history_;
};

} // namespace Brevitor::Testing
