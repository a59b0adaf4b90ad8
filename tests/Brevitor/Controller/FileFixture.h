#pragma once

// A recording controller that reads media files made at test time: its frame folders in a
// cache folder of the test's own, its server transcriber over libcurl against the server stand-in
// (which answers nothing it wasn't told to with 404), and the finishing fixture's journal,
// summary backend and history.

#include "FinishingFixture.h"

#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Capture/MediaFileReader.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/MediaFixtures.h"
#include "support/ServerStandIn.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace Brevitor::Testing {

class FileTest : public FinishingTest {
protected:
    FileTest()
    {
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        server.start();
        server.setDefault(BrevitorKit::Testing::StandInReply::json(404, {{"error", "unexpected"}}));
        model->makeCloudTranscriber = [this](const BrevitorKit::CloudTranscriber::Settings& settings) {
            cloudSettings.push_back(settings);
            return BrevitorKit::CloudTranscriber::make(
                std::make_shared<BrevitorKit::ProxyTranscriptionClient>(server.baseURL(), "key-1", transport),
                settings);
        };
        probe->setSourceName({});
        probe->setPhase(Phase::choosing);
    }
    ~FileTest() override
    {
        // The model's tasks end before the server they may be talking to.
        probe.reset();
        model.reset();
        server.stop();
        ::unsetenv("XDG_CACHE_HOME");
    }

    static std::filesystem::path media(BrevitorKit::Testing::MediaFixtures::Fixture fixture)
    {
        return BrevitorKit::Testing::MediaFixtures::shared().path(fixture);
    }
    static BrevitorKit::MediaSource inspected(const std::filesystem::path& file)
    {
        return BrevitorKit::MediaFileReader::inspect(file);
    }
    // The folder the reader's frame pipelines make their folders in.
    static std::filesystem::path framesParent() { return BrevitorKit::FrameFolders::privateFolder(); }
    static bool noFrameFolders()
    {
        const auto parent = framesParent();
        return !std::filesystem::exists(parent) || std::filesystem::is_empty(parent);
    }

    // Opens the file and waits until the model took it as its source or failed to. The
    // file chosen before is forgotten first, so that a file opened again is waited for too.
    void opens(const std::filesystem::path& file)
    {
        probe->setFile(std::nullopt);
        model->open(file);
        ASSERT_TRUE(handleEventsUntil([&] {
            return (model->file() && model->file()->url == file)
                || (model->notice() && model->notice()->kind() == Notice::Kind::failed);
        }));
    }
    // Reads the file as the start of a chosen file does, and waits for the end of the reading,
    // which clears its task.
    void readsToEnd(const std::filesystem::path& file, const BrevitorKit::MediaSource& source)
    {
        model->read(file, source);
        ASSERT_TRUE(handleEventsUntil([&] { return !model->fileTask(); }));
    }
    // The transcription piece the server answers with.
    void transcribes(const std::string& text, double start = 0.2, double end = 1.5)
    {
        server.script("POST", "/v1/transcribe",
            BrevitorKit::Testing::StandInReply::json(
                200, {{"segments", {{{"start", start}, {"end", end}, {"text", text}}}}, {"language", "en"}}));
    }

    BrevitorKit::Testing::ServerStandIn server;
    std::shared_ptr<BrevitorKit::CurlTransport> transport = std::make_shared<BrevitorKit::CurlTransport>();
    std::vector<BrevitorKit::CloudTranscriber::Settings> cloudSettings;
};

} // namespace Brevitor::Testing
