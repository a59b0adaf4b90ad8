/*
 * Tests the way from raw input to a ReadableDocument, both for strings given to
 * InputCleaner::clean and for files given to InputCleaner::load. The kind of input, taken from the
 * path unless the caller names one, decides which steps run: HTML reading, heading promotion, PDF
 * page reading or transcription. The fixture hands load a page reader that must not be called and
 * a transcriber with a fixed answer, and records the progress reports. Files are written to a
 * temporary folder held by the fixture.
 */
#include "BrevitorKit/Input/InputCleaner.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/HTMLText.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"

#include "support/MediaFixtures.h"
#include "support/PDFFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// Each time stands on a line of its own above its words, and the second sentence runs across two
// times, as in a transcript copied from a web page.
const std::string pasted = "0:00\nWelcome back to the channel, everyone.\n0:04\n"
                           "Today we are going to talk about how the weather changes\n0:09\nover the seasons.\n";

// Throws when asked for anything, so a PDF test passes only if the text of its pages is read
// directly. logic_error is not an InputError, so loadError would not take it for an expected
// failure.
class NoOCR : public PageOCR {
public:
    std::string recognize(const Image&, std::stop_token) override { throw std::logic_error("no page to read"); }
};

// Answers with a fixed transcript and remembers what it was asked.
class CleanerTranscriber : public SpeechTranscribing {
public:
    using SpeechTranscribing::transcribe;
    Transcript transcribe(const std::filesystem::path& url, const std::optional<std::string>& language,
        const std::optional<TimeRange>& timeRange, const Progress& progress, std::stop_token) override
    {
        asked = url;
        askedLanguage = language;
        askedRange = timeRange.has_value();
        // Progress may be an empty function, and calling that would throw.
        if (progress) progress(TranscriptionProgress{TranscriptionProgress::Transcribing{1, 2}});
        Transcript transcript;
        // The silence between the segments, from 1.5 to 3.5 seconds, shows up in the media test as
        // a paragraph break.
        transcript.segments = {{0, 1.5, "Hello there.", std::nullopt}, {3.5, 5, "Second part.", std::nullopt}};
        transcript.language = "en";
        transcript.duration = 5;
        return transcript;
    }
    std::filesystem::path asked;
    std::optional<std::string> askedLanguage;
    // Starts as true, so the test sees false only if transcribe was really called without a range.
    bool askedRange = true;
};

class InputCleanerTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed to a reader.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }

    // Passes the language en-US and callbacks that fill pages and transcriptionReports, so a test
    // can check afterwards which steps reported. Both add up over several loads in one test.
    ReadableDocument load(const std::filesystem::path& url, std::optional<InputKind> kind = std::nullopt,
        std::stop_token token = {})
    {
        return InputCleaner::load(url, kind, ocr, transcriber, std::string("en-US"),
            [&](int page, int count) { pages.emplace_back(page, count); },
            [&](const TranscriptionProgress&) { ++transcriptionReports; }, token);
    }

    // Only an InputError is caught; anything else, such as the logic_error of NoOCR, fails the
    // test by itself.
    InputError loadError(const std::filesystem::path& url)
    {
        try {
            load(url);
        } catch (const InputError& error) {
            return error;
        }
        ADD_FAILURE() << url << " loaded";
        // Reached only after the failure is recorded; the function just has to return some error.
        return InputError::noReadableText();
    }

    TemporaryFolder folder;
    NoOCR ocr;
    CleanerTranscriber transcriber;
    std::vector<std::pair<int, int>> pages;
    int transcriptionReports = 0;
};

// Raw values are matched exactly, so PDF is unknown, while file extensions ignore case, so Pdf is
// known. An extension that isn't recognized, or none at all, means plain text; a raw value such as
// pdf-text is not an extension.
TEST(InputKind, RawValuesAndPaths)
{
    std::vector<std::string_view> raws;
    for (const InputKind kind : allInputKinds) raws.push_back(rawValue(kind));
    EXPECT_EQ(raws, (std::vector<std::string_view>{"text", "markdown", "pdf-text", "html", "pdf", "media"}));
    EXPECT_EQ(inputKind("pdf-text"), InputKind::pdfText);
    EXPECT_EQ(inputKind("PDF"), std::nullopt);
    EXPECT_EQ(inputKind(""), std::nullopt);

    const std::vector<std::pair<std::string, InputKind>> paths = {{"a/notes.MD", InputKind::markdown},
        {"x.markdown", InputKind::markdown}, {"page.XHTML", InputKind::html}, {"page.htm", InputKind::html},
        {"report.Pdf", InputKind::pdf}, {"talk.m4a", InputKind::media}, {"clip.MOV", InputKind::media},
        {"README", InputKind::plainText}, {"table.csv", InputKind::plainText}, {"x.pdf-text", InputKind::plainText}};
    for (const auto& [path, kind] : paths) EXPECT_EQ(inputKindForPath(path), kind) << path;
}

// The same lines go through several kinds to show where they differ. Plain text gets its heading
// promoted and Markdown keeps it as written. PDF text also loses the line holding only 12 and has
// infor- and mation joined. Pasted times give a second, timestamped text, which the chapters style
// uses in place of the plain one.
TEST(InputCleaner, CleanByKind)
{
    const auto transcript = InputCleaner::clean(pasted, InputKind::plainText);
    ASSERT_TRUE(transcript.timestampedText);
    EXPECT_EQ(transcript.textFor(SummaryStyle::chapters), *transcript.timestampedText);
    EXPECT_NE(transcript.textFor(SummaryStyle::brief).find("Welcome back"), std::string::npos);
    EXPECT_EQ(InputCleaner::clean(pasted, InputKind::media).timestampedText, transcript.timestampedText);

    EXPECT_EQ(InputCleaner::clean("INTRODUCTION\n\nSome  text.", InputKind::plainText),
        ReadableDocument(std::nullopt, "# INTRODUCTION\n\nSome text.\n", std::nullopt));
    EXPECT_EQ(InputCleaner::clean("INTRODUCTION\n\nSome  text.", InputKind::markdown).text, "INTRODUCTION\n\nSome text.\n");
    EXPECT_EQ(InputCleaner::clean("INTRODUCTION\n\n12\ninfor-\nmation", InputKind::pdfText).text,
        "# INTRODUCTION\n\ninformation\n");
    EXPECT_EQ(InputCleaner::clean("INTRODUCTION\n\n12\ninfor-\nmation", InputKind::pdf).text,
        "# INTRODUCTION\n\ninformation\n");
    EXPECT_EQ(InputCleaner::clean("spoken  words", InputKind::media),
        ReadableDocument(std::nullopt, "spoken words\n", std::nullopt));
    EXPECT_EQ(InputCleaner::clean("<title>Page</title><p>Body  text</p>", InputKind::html),
        ReadableDocument("Page", "Body text\n", std::nullopt));
    // The inner catch checks which error it is and throws it again, because EXPECT_THROW looks
    // only at the type.
    EXPECT_THROW(
        {
            try {
                InputCleaner::clean("<html><body>  </body></html>", InputKind::html);
            } catch (const InputError& error) {
                EXPECT_EQ(error, InputError::noReadableText());
                throw;
            }
        },
        InputError);
}

// A kind passed by the caller wins over the path, so notes read as Markdown keeps INTRODUCTION
// without a hash. Errors carry the file name alone and not its folder.
TEST_F(InputCleanerTest, TextFilesAndWhatCannotBeRead)
{
    EXPECT_EQ(load(write("notes.MD", "# Notes\n\nSome  text.")).text, "# Notes\n\nSome text.\n");
    EXPECT_EQ(load(write("page.html", "<title>Page</title><article><p>Body</p></article>")),
        ReadableDocument("Page", "Body\n", std::nullopt));
    EXPECT_EQ(load(write("talk.txt", pasted)).timestampedText.has_value(), true);
    EXPECT_EQ(load(write("notes", "INTRODUCTION\n\nx"), InputKind::markdown).text, "INTRODUCTION\n\nx\n");

    EXPECT_EQ(loadError(write("bad.txt", "caf\xC3")), InputError::notUTF8("bad.txt"));
    EXPECT_EQ(loadError(folder / "missing.txt"), InputError::unreadableFile("missing.txt"));
    std::filesystem::create_directory(folder / "folder.md");
    EXPECT_EQ(loadError(folder / "folder.md"), InputError::unreadableFile("folder.md"));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // reader that didn't turn it down first would hang the test.
    ASSERT_EQ(mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(loadError(folder / "pipe.txt"), InputError::unreadableFile("pipe.txt"));
    EXPECT_EQ(loadError("/dev/null"), InputError::unreadableFile("null"));
    EXPECT_TRUE(pages.empty());
}

TEST_F(InputCleanerTest, APageAboveTheLimitIsRefusedBeforeItIsRead)
{
    // The two tags take 7 bytes, so these words fill a page exactly to the limit and the extra z
    // below puts it one byte over.
    const std::string words(HTMLText::maximumBytes - 7, 'z');
    EXPECT_EQ(loadError(write("big.html", "<p>" + words + "z</p>")), HTMLText::tooLarge());
    // At the limit the page is read; as plain text the same bytes have no such limit.
    EXPECT_EQ(load(write("fits.html", "<p>" + words + "</p>")).text, words + "\n");
    EXPECT_NE(load(write("big.txt", "<p>" + words + "z</p>")).text.find(words), std::string::npos);
}

TEST_F(InputCleanerTest, APDFGivesItsPagesAndTitle)
{
    PDFFixtures::Options options;
    options.title = " Field Notes ";
    // The sentences are long enough for the pages to count as having text; otherwise they would go
    // to NoOCR, which throws.
    PDFFixtures::write(folder / "notes.Pdf",
        {{{"INTRODUCTION", "", "The first page carries enough words to be read."}},
         {{"The second page carries enough words as well."}}},
        options);
    const auto document = load(folder / "notes.Pdf");
    EXPECT_EQ(document.title, "Field Notes");
    EXPECT_EQ(document.pageCount, 2);
    EXPECT_EQ(document.media, std::nullopt);
    EXPECT_EQ(document.timestampedText, std::nullopt);
    EXPECT_TRUE(document.text.starts_with("# INTRODUCTION\nThe first page")) << document.text;
    // Pages are counted from 1, and each report comes with the total.
    EXPECT_EQ(pages, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

TEST_F(InputCleanerTest, AMediaFileGoesThroughTheTranscriber)
{
    const auto talk = MediaFixtures::shared().path(MediaFixtures::Fixture::speech);
    const auto document = load(talk);
    EXPECT_EQ(transcriber.asked, talk);
    EXPECT_EQ(transcriber.askedLanguage, "en-US");
    EXPECT_FALSE(transcriber.askedRange);
    EXPECT_EQ(transcriptionReports, 1);
    // The fake transcript sets no title, so this one comes from the media file.
    EXPECT_EQ(document.title, "Weekly sync");
    // Unlike cleaned text, the transcript's paragraphs end without a newline.
    EXPECT_EQ(document.text, "Hello there.\n\nSecond part.");
    EXPECT_EQ(document.pageCount, std::nullopt);
    ASSERT_TRUE(document.media);
    EXPECT_GT(document.media->seconds, 1);
    EXPECT_FALSE(document.media->hasVideo);
    EXPECT_TRUE(document.timestampedText);
    EXPECT_EQ(document.textFor(SummaryStyle::chapters), *document.timestampedText);
}

TEST_F(InputCleanerTest, AMediaFileThroughPocketSphinx)
{
    // The last argument supplies a fixed locale name, so the language doesn't depend on the
    // computer running the test, as load is given none.
    PocketSphinxTranscriber speech(nullptr, systemSleep, [] { return std::string("en_US"); });
    const auto document = InputCleaner::load(MediaFixtures::shared().path(MediaFixtures::Fixture::speech),
        std::nullopt, ocr, speech, std::nullopt, nullptr, nullptr, {});
    ASSERT_TRUE(document.media);
    // Only the presence of words is checked, since the exact wording is up to the recognizer.
    EXPECT_FALSE(document.text.empty());
}

TEST_F(InputCleanerTest, AStoppedTokenCancels)
{
    // The stop is requested before any load begins, so each kind has to notice it without outside
    // timing. CleanerTranscriber ignores its token, so for the media file the Cancelled has to
    // come from load.
    std::stop_source source;
    source.request_stop();
    const auto file = write("notes.txt", "words");
    EXPECT_THROW(load(file, std::nullopt, source.get_token()), Cancelled);
    PDFFixtures::write(folder / "a.pdf", {{{"Some words on a page that are long enough."}}});
    EXPECT_THROW(load(folder / "a.pdf", std::nullopt, source.get_token()), Cancelled);
    EXPECT_THROW(load(MediaFixtures::shared().path(MediaFixtures::Fixture::speech), std::nullopt, source.get_token()),
        Cancelled);
}

} // namespace
