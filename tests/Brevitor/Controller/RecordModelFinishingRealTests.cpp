// One finishing over the real layers: the server transcriber, the summary backend and the frame
// describer over libcurl against the server stand-in, a real frame pipeline fed generated
// slides, a real picture store and recovery journal.
#include "FinishingFixture.h"

#include "BrevitorKit/Capture/FramePipeline.h"
#include "BrevitorKit/Capture/ProxyFrameDescriber.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/DrawnPictures.h"
#include "support/ServerStandIn.h"

#include <cmath>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// `seconds` of a spoken-loud tone from recording second `start`.
AudioChunk sound(double start, double seconds)
{
    const auto frames = std::int64_t(seconds * 16000);
    auto buffer = *PCMBuffer::make(PCMFormat::speech(), frames);
    buffer.setFrameLength(frames);
    for (std::int64_t i = 0; i < frames; ++i)
        buffer.floatChannelData(0)[i] = float(0.3 * std::sin(double(i) * 0.07));
    return AudioChunk(std::move(buffer), std::int64_t(start * 16000));
}

TEST_F(FinishingTest, ARecordingFinishedOverTheRealLayers)
{
    ServerStandIn server;
    server.start();
    server.setDefault(StandInReply::json(404, {{"error", "unexpected"}}));
    server.script("POST", "/v1/transcribe",
        StandInReply::json(200,
            {{"segments", {{{"start", 0.5}, {"end", 2.5}, {"text", "Welcome to the quarterly review."}}}},
                {"language", "en"}}));
    server.script("POST", "/v1/describe",
        StandInReply::json(200, {{"descriptions", {{{"time", 5}, {"text", "A blue bar chart of sales."}}}}}));
    server.script(
        "POST", "/v1/complete", StandInReply::json(200, {{"text", "[0:00] Review - the quarter in numbers"}}));

    const auto transport = std::make_shared<CurlTransport>();
    const auto base = server.baseURL();
    model->makeSummaryBackend = [&] { return std::make_shared<ProxyBackend>(base, "key-1", 8000, 0, transport); };
    model->makeFrameDescriber = [&] { return std::make_shared<ProxyFrameDescriber>(base, "key-1", transport); };
    auto cloud = CloudTranscriber::make(
        std::make_shared<ProxyTranscriptionClient>(base, "key-1", transport), {150, 200, 0.01f});
    cloud->append(sound(0, 3));
    probe->setCloud(cloud);

    // Three screens, each shown for five seconds: a slide, a chart without words, another slide.
    auto frames
        = std::make_shared<FramePipeline>(FrameFunnelSettings::forQuality(CaptureQuality::standard), folder.path());
    const std::vector<Image> screens = {
        DrawnPictures::slide(960, 540, "Quarterly review", {"Sales are up", "Costs are down"}),
        DrawnPictures::withBlock(DrawnPictures::text(960, 540, "white", {}), 200, 150, 560, 240, 200, 60, 20),
        DrawnPictures::slide(960, 540, "Next steps", {"Hire two people", "Ship in May"}),
    };
    for (std::size_t i = 0; i < screens.size(); ++i)
        for (const double offset : {0.0, 2.0, 4.0})
            frames->submitAndWait({screens[i], double(i) * 5 + offset});
    probe->setFrames(frames);
    frames.reset();
    probe->setBanked(15);
    probe->startFinishing(true);

    finishRun();

    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_TRUE(model->transcribedInCloud());
    EXPECT_EQ(model->summary(), "[0:00] Review - the quarter in numbers");
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries[0];
    EXPECT_EQ(entry.title, "Review");
    EXPECT_EQ(entry.summary, "[0:00] Review - the quarter in numbers");
    EXPECT_EQ(entry.transcript, "[0:00] Welcome to the quarterly review.");
    EXPECT_EQ(entry.seconds, 15);
    ASSERT_TRUE(entry.document);
    EXPECT_NE(entry.document->find("Welcome to the quarterly review."), std::string::npos);
    EXPECT_NE(entry.document->find("A blue bar chart of sales."), std::string::npos);
    EXPECT_GE(model->momentsToDescribe(), 1);
    EXPECT_FALSE(entry.pictures.empty());
    for (const auto& picture : entry.pictures)
        EXPECT_TRUE(std::filesystem::exists(*model->pictureStore()->url(picture, entry.id)));
    // The frame folder has gone; the picture folder stays until the run is left.
    ASSERT_TRUE(model->visual());
    EXPECT_FALSE(std::filesystem::exists(model->visual()->folder));

    // The journal holds the final transcript until the history has stored the entry.
    journalSettles();
    EXPECT_TRUE(journalExists());
    completions[0](SaveOutcome::stored);
    journalSettles();
    EXPECT_FALSE(journalExists());
}

} // namespace
