// One recording of the slide show from the pick to a saved history entry over every real layer,
// and the entry as the next launch finds it.
#include "RoadFixture.h"

#include <algorithm>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::SlideShow;

namespace {

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(RoadTest, ARecordingOfTheSlideShowIsSavedWithItsSummaryTranscriptAndPictures)
{
    pickSlideShow();
    recordFor(20);
    ASSERT_EQ(model->phase(), Phase::recording);
    EXPECT_TRUE(model->preview());
    EXPECT_GT(model->stats().frames(), 10);
    stopAndFinish();
    ASSERT_EQ(model->phase(), Phase::done);
    EXPECT_TRUE(model->transcribedInCloud());
    EXPECT_EQ(model->summaryProblem(), std::nullopt);
    historyAnswers(1);
    EXPECT_EQ(wiring->outcomes, std::vector<SaveOutcome> {SaveOutcome::stored});

    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries[0];
    EXPECT_EQ(entry.summary, roadSummary());
    EXPECT_EQ(entry.title, SlideShow::slides()[0].title);
    // The server's segments over the whole recording.
    ASSERT_TRUE(model->transcript());
    const auto& segments = model->transcript()->segments;
    ASSERT_FALSE(segments.empty());
    EXPECT_LT(segments.front().start, 3);
    EXPECT_GE(segments.back().end, 18);
    for (const auto& segment : segments)
        EXPECT_EQ(segment.text, serverWords(segment.start));
    EXPECT_EQ(entry.transcript, model->transcript()->timestampedText());
    ASSERT_TRUE(entry.document);
    // Slide text read on screen and the server's descriptions of the moments.
    EXPECT_TRUE(mentions(*entry.document, SlideShow::slides()[0].title)) << *entry.document;
    EXPECT_TRUE(mentions(*entry.document, SlideShow::slides()[2].title)) << *entry.document;
    EXPECT_TRUE(mentions(*entry.document, "A slide shown at ")) << *entry.document;
    ASSERT_FALSE(entry.pictures.empty());
    for (const auto& picture : entry.pictures) {
        const auto file = wiring->pictures().url(picture, entry.id);
        ASSERT_TRUE(file);
        EXPECT_TRUE(std::filesystem::is_regular_file(*file)) << *file;
        EXPECT_EQ(file->parent_path(), wiring->pictures().folder(entry.id));
    }

    ASSERT_TRUE(handleEventsUntil([&] { return !wiring->journalExists(); }));
    // The frames went with the finishing; the run's pictures stay for the result until it is left.
    ASSERT_TRUE(model->visual());
    EXPECT_FALSE(std::filesystem::exists(model->visual()->folder));
    EXPECT_EQ(frameFolders(), std::vector<std::filesystem::path> {model->visual()->picturesFolder.value_or("")});
    model->startOver();
    ASSERT_TRUE(handleEventsUntil([&] { return frameFolders().empty(); }));
    EXPECT_TRUE(problems.empty());

    // The next launch: a new store over the same file and a new picture store.
    probe.reset();
    model.reset();
    const auto id = entry.id;
    wiring.reset();
    RoadWiring relaunched(server.baseURL(), historyFolder());
    const auto again = relaunched.store().entry(id, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, entry);
    for (const auto& picture : again->pictures)
        EXPECT_TRUE(std::filesystem::is_regular_file(*relaunched.pictures().url(picture, id)));
    EXPECT_EQ(relaunched.journal().take(), std::nullopt);
    EXPECT_EQ(integrityCheck(), "ok");
}

} // namespace
