// One media file summarised over the real layers: a short video of a slide with spoken words
// made now with ffmpeg and espeak-ng, decoded by FFmpeg, its sound transcribed, its pictures
// described and its summary written by the server clients over libcurl against the stand-in.
#include "FileFixture.h"

#include "BrevitorKit/Capture/ProxyFrameDescriber.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "support/ChildProcess.h"
#include "support/VideoFixtures.h"

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
namespace fs = std::filesystem;

namespace {

// A few seconds of speech under a slide with a title.
fs::path talkingSlide(const fs::path& folder)
{
    const auto speech = folder / "speech.wav";
    if (runProgram({"espeak-ng", "-w", speech.string(), "The budget for the spring is ready. We hire two people."})
        != 0)
        throw std::runtime_error("espeak-ng could not speak");
    const auto video = folder / "Spring budget.mp4";
    VideoFixtures::ffmpeg({"-f", "lavfi", "-i",
        "color=c=white:s=640x360:r=5,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:"
        "fontsize=40:x=40:y=60:text='Spring budget'",
        "-i", speech.string(), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
        "-shortest", video.string()});
    return video;
}

class RecordFileRealTest : public FileTest { };

TEST_F(RecordFileRealTest, AVideoFileIsSummarisedOverTheRealLayers)
{
    server.script("POST", "/v1/transcribe",
        StandInReply::json(200,
            {{"segments", {{{"start", 0.3}, {"end", 2.4}, {"text", "The budget for the spring is ready."}}}},
                {"language", "en"}}));
    server.script("POST", "/v1/describe",
        StandInReply::json(200, {{"descriptions", {{{"time", 0}, {"text", "A slide titled Spring budget."}}}}}));
    server.script("POST", "/v1/complete", StandInReply::json(200, {{"text", "[0:00] Budget - the spring plan"}}));
    const auto base = server.baseURL();
    model->makeSummaryBackend = [&] { return std::make_shared<ProxyBackend>(base, "key-1", 8000, 0, transport); };
    model->makeFrameDescriber = [&] { return std::make_shared<ProxyFrameDescriber>(base, "key-1", transport); };

    const auto file = talkingSlide(folder.path());
    opens(file);
    ASSERT_EQ(model->phase(), Phase::ready);
    const auto source = model->file()->source;
    EXPECT_TRUE(source.hasVideo && source.hasSound);
    EXPECT_GT(source.duration, 2);
    // What the start of a chosen file does.
    readsToEnd(model->file()->url, source);
    EXPECT_FALSE(journalExists());

    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_TRUE(model->transcribedInCloud());
    EXPECT_DOUBLE_EQ(model->fileProgress(), 1);
    EXPECT_EQ(model->summary(), "[0:00] Budget - the spring plan");
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries[0];
    EXPECT_EQ(entry.source, HistorySource::file("Spring budget.mp4", file.string()));
    EXPECT_EQ(entry.seconds, source.duration);
    EXPECT_EQ(entry.title, "Budget");
    EXPECT_EQ(entry.transcript, "[0:00] The budget for the spring is ready.");
    ASSERT_TRUE(entry.document);
    EXPECT_NE(entry.document->find("A slide titled Spring budget."), std::string::npos);
    EXPECT_FALSE(entry.pictures.empty());

    // The server heard the file's own sound, as one piece.
    std::size_t uploads = 0;
    for (const auto& request : server.requests())
        if (request.path == "/v1/transcribe") {
            ++uploads;
            EXPECT_GT(request.bodySize, 16000u);
        }
    EXPECT_EQ(uploads, 1u);

    // A file's run never keeps a journal, not even once its entry is stored.
    completions[0](SaveOutcome::stored);
    journalSettles();
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(!fs::exists(journalFolder()) || fs::is_empty(journalFolder()));
}

} // namespace
