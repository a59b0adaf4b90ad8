// Stored entries with absurd fields open the detail page as they should, without a crash or a
// freeze: texts of 10 MB, thousands of questions, translations into unknown codes, pictures
// that are gone or whose names are refused, hostile web addresses and odd file paths. Runs on
// the offscreen platform too, so the sanitizer pass runs it.
#include "Brevitor/History/AskSection.h"
#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/SourceLine.h"
#include "Brevitor/History/TranscriptRows.h"
#include "Brevitor/Platform/RecordingDesktop.h"
#include "Brevitor/Record/SummaryBody.h"
#include "Brevitor/Shell/LinkButton.h"
#include "HistoryDetailFixture.h"

#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistorySource;

namespace {

// About `bytes` of timed paragraphs with speaker labels.
std::string longTranscript(std::size_t bytes)
{
    // Stops at the first paragraph that reaches `bytes`, so the text runs over by less than one
    // paragraph. Paragraph 125 begins "[2:35] Speaker 3": 125 / 60 = 2, 10 + 125 % 50 = 35, 1 +
    // 125 % 3 = 3. Seconds stay within 10 to 59 and need no padding, but the times don't rise
    // steadily: 0:59 is followed by 0:10.
    std::string text;
    for (int paragraph = 0; text.size() < bytes; ++paragraph) {
        if (!text.empty()) text += "\n\n";
        text += "[" + std::to_string(paragraph / 60) + ":" + std::to_string(10 + paragraph % 50) + "] Speaker "
            + std::to_string(1 + paragraph % 3) + ": the budget for the next quarter, line " + std::to_string(paragraph)
            + ", is discussed once more in some detail.";
    }
    return text;
}

} // namespace

TEST_F(HistoryDetailTest, ATenMegabyteEntryOpensAndBuildsOnlyTheRowsInView)
{
    auto entry = recordingEntry("Long recording");
    entry.summary = std::string(10'000'000, 'x');
    // Breaks the letters into words of 80. A break is a space unless its position is a multiple of
    // 800, which first happens at 58,400, so the lines are very long too.
    for (std::size_t at = 80; at < entry.summary.size(); at += 81)
        entry.summary[at] = at % 800 == 0 ? '\n' : ' ';
    entry.transcript = longTranscript(10'000'000);
    entry.document = entry.transcript;
    entry.speakerNames = {{"Speaker 2", "Ana"}};

    // Stored before the timer starts, and shown with show() in place of open(), so that the time
    // printed leaves out the saving.
    seed({entry});
    QElapsedTimer timer;
    timer.start();
    show(current(entry.id), model.get(), 720, 640);
    const auto opened = timer.elapsed();
    QTest::mouseClick(page->transcriptDisclosure(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The times are printed for information only; a limit on them would depend on the machine.
    std::printf("[ info ] a 10 MB entry opened in %lld ms, its transcript in %lld ms more\n",
        static_cast<long long>(opened), static_cast<long long>(timer.elapsed() - opened));

    ASSERT_TRUE(page->transcriptRows());
    // A paragraph takes at most about 106 bytes, so ten megabytes make over 90,000 rows, while the
    // next check allows fewer than 200 to have been built.
    EXPECT_GT(page->transcriptRows()->rows().size(), 50'000u);
    EXPECT_LT(page->transcriptRows()->builtCount(), 200u);
    // Row 1 is paragraph 1, spoken by 1 + 1 % 3 = Speaker 2, whom the entry names Ana.
    EXPECT_NE(plain(page->transcriptRows()->rows()[1].text).indexOf(QStringLiteral("Ana:")), -1);
    // The whole summary is kept, not a shortened one, although it goes into the plain text view.
    EXPECT_EQ(page->shownSummary().size(), entry.summary.size());
    EXPECT_EQ(page->summaryContent()->objectName(), "summaryText");

    // Ten megabytes of chapter lines would be a hundred thousand rows: the text scrolls instead.
    auto chapters = recordingEntry("Long chapters");
    chapters.style = BrevitorKit::SummaryStyle::chapters;
    for (int line = 0; chapters.summary.size() < 10'000'000; ++line)
        chapters.summary += "[" + std::to_string(line / 60) + ":" + std::to_string(10 + line % 50) + "] Chapter "
            + std::to_string(line) + " - what was said in it, once more.\n";
    seed({chapters});
    timer.restart();
    show(current(chapters.id), model.get(), 720, 640);
    std::printf("[ info ] 10 MB of chapters opened in %lld ms\n", static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(page->summaryContent()->objectName(), "summaryText");
}

TEST_F(HistoryDetailTest, ManyQuestionsUnknownTranslationsAndBadPicturesStillOpen)
{
    // The store is set before the page opens, since the page's picture list depends on it.
    model->pictureStore = BrevitorKit::PictureStore(folder / "Pictures");
    auto entry = chaptersEntry();
    for (int question = 0; question < 5000; ++question)
        entry.questions.push_back(
            {BrevitorKit::UUID::random(), "Question " + std::to_string(question), "Answer.", BrevitorKit::Date(900)});
    // One translation has a code that names no language, the other an empty code and no texts at
    // all.
    entry.translations = {{"zz-Unknown", "Nonsense.", "[0:00] Nonsense."}, {"", std::nullopt, std::nullopt}};
    // Three of the five names must drop out: two contain path separators and one a NUL. The
    // explicit length 8 keeps that NUL in the string, which would otherwise end at "nul".
    entry.pictures = {{0, true, "00000.00.jpg"}, {1, false, "../../../etc/passwd"}, {2, false, "a/b.jpg"},
        {3, false, std::string("nul\0.jpg", 8)}, {5, false, "00005.00.jpg"}};
    const auto kept = model->pictureStore->folder(entry.id);
    std::filesystem::create_directories(kept);
    // Of the two accepted names, one has a file that isn't an image and the other has no file.
    // Both are still listed, so the list goes by name and not by what is on disk.
    std::ofstream(kept / "00000.00.jpg") << "not a picture";

    open(entry);
    ASSERT_EQ(page->pictures().size(), 2u) << "only the names the store accepts";
    EXPECT_EQ(page->pictures()[0].url, kept / "00000.00.jpg");
    EXPECT_EQ(page->pictures()[1].url, kept / "00005.00.jpg");
    // A chapters summary of ordinary size gets the "summaryBody" view, unlike the ten megabytes of
    // chapters in the test above.
    EXPECT_EQ(page->summaryContent()->objectName(), "summaryBody");
    ASSERT_TRUE(page->askSection());
    EXPECT_EQ(page->askSection()->cards().size(), 5000u);
    EXPECT_FALSE(page->missingTranslationNotice()->isVisible());
}

TEST_F(HistoryDetailTest, HostileSourcesShowAsTextAndStartNothing)
{
    RecordingDesktop desktop;
    std::filesystem::create_directories(folder / "in");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const std::string hugeAddress = "data:text/plain," + std::string(100'000, 'd');
    // `link` says whether the source line should offer its button: "Open Page" for a web source,
    // the file manager one for a file. The two files marked false are never created, while the
    // pipe exists and so counts as there.
    const struct {
        const char* name;
        HistorySource source;
        bool link;
    } cases[] = {
        {"script", HistorySource::web("javascript:alert(1)"), false},
        {"local file", HistorySource::web("file:///etc/passwd"), false},
        {"data", HistorySource::web(hugeAddress), false},
        {"another script", HistorySource::web("https://例え.テスト/ページ"), true},
        {"line breaks", HistorySource::file("a\nb\r\nc.mp4", (folder / "in" / "a\nb.mp4").string()), false},
        {"dot dot", HistorySource::file("up.mp4", (folder / "in" / ".." / ".." / "up.mp4").string()), false},
        {"pipe", HistorySource::file("pipe", (folder / "pipe").string()), true},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        auto entry = recordingEntry(example.name);
        entry.source = example.source;
        open(entry);
        auto* line = page->sourceLine();
        ASSERT_TRUE(line);
        const bool web = std::holds_alternative<HistorySource::Web>(example.source.value);
        // The two buttons are cast to QWidget so that one check serves both kinds of source.
        auto* link = web ? static_cast<QWidget*>(line->openButton()) : static_cast<QWidget*>(line->revealButton());
        // A missing button and a hidden one both count as no link.
        EXPECT_EQ(link && !link->isHidden(), example.link);
        EXPECT_FALSE(line->text().contains(u'\n'));
        EXPECT_LE(line->width(), page->viewport()->width());
    }
    // No button was clicked, so this shows that opening the page by itself hands nothing to the
    // desktop.
    EXPECT_TRUE(desktop.opened().empty());
}
