/*
 * Checks how text is taken from PDF files page by page: a page with enough text of its own keeps
 * it, another is drawn and given to a recogniser, and unusable files end in an InputError. The
 * suite writes its shared files once into a temporary folder; extract() runs PDFInput on one of
 * them and notes each progress call in a static list that is emptied before each test. The
 * recognisers count, fail or really read. The last test also watches PDFWorker's counters, so it
 * first waits until no worker is left.
 */
#include "BrevitorKit/Input/PDFInput.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/OCR/TesseractPageOCR.h"
#include "BrevitorKit/Platform/PDF/PDFDocument.h"
#include "BrevitorKit/Platform/PDF/PDFWorker.h"

#include "support/PDFFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// Answers every page with the same text and remembers the pictures' sizes.
class CountingOCR : public PageOCR {
public:
    explicit CountingOCR(std::string answer = "recognised words") : answer_(std::move(answer)) {}
    std::string recognize(const Image& image, std::stop_token) override
    {
        sizes.emplace_back(image.width(), image.height());
        return answer_;
    }
    // One entry for each page that was recognised, so an empty list proves that a page's own text
    // was enough.
    std::vector<std::pair<int, int>> sizes;

private:
    std::string answer_;
};

// Fails on the first page that needs recognising, which shows how such a failure leaves the
// extraction.
class FailingOCR : public PageOCR {
public:
    std::string recognize(const Image&, std::stop_token) override { throw TextRecognitionError("no engine"); }
};

PDFFixtures::Page page(std::vector<std::string> lines) { return {std::move(lines)}; }

PDFFixtures::Options titledPDF(std::string title)
{
    PDFFixtures::Options options;
    options.title = std::move(title);
    return options;
}

// Tests that write files of their own use other names, so the shared ones stay the same whatever
// the order of tests.
class PDFInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A plain pointer, so that the folder goes at the suite's teardown and not at some point
        // of the program's exit.
        folder = new TemporaryFolder;
        PDFFixtures::write(file("report.pdf"),
            {page({"The first page holds a full layer of text.", "It goes on for a second line."}),
                page({"The second page is just as full of words."}), page({"And the third page closes the report."})},
            titledPDF("  Annual Report \n"));
        PDFFixtures::writeScanned(file("scanned.pdf"),
            {"The quick brown fox jumps over the lazy dog.", "Scanned pages still carry readable words."});
        // 29 and 30 characters that are not white space.
        PDFFixtures::write(file("counts.pdf"),
            {page({"abcdefghij klmnopqrst uvwxyzabc"}), page({"abcdefghij klmnopqrst uvwxyzabcd"})});
        PDFFixtures::write(file("blank.pdf"), {page({}), page({})}, titledPDF("   "));
        PDFFixtures::write(file("sizes.pdf"), {{{"Upright"}}, {{"Turned"}, 612, 792, 90}, {{"Wide"}, 2000, 1000}});
    }
    static void TearDownTestSuite() { delete folder; }

    static std::filesystem::path file(const std::string& name) { return *folder / name; }

    static PDFText extract(const std::string& name, PageOCR& ocr, std::stop_token token = {})
    {
        return PDFInput::extract(file(name), ocr, [&](int number, int count) { progress.emplace_back(number, count); },
            token);
    }

    // Returns the InputError a file ends in; other exceptions pass through. The value returned
    // when nothing was thrown only satisfies the signature: ADD_FAILURE has already failed the
    // test, even where noReadableText is expected.
    static InputError extractError(const std::string& name, PageOCR& ocr)
    {
        try {
            extract(name, ocr);
        } catch (const InputError& error) {
            return error;
        }
        ADD_FAILURE() << name << " gave no input error";
        return InputError::noReadableText();
    }

    // The list is static and would carry the calls of the test before.
    void SetUp() override { progress.clear(); }

    static inline TemporaryFolder* folder = nullptr;
    static inline std::vector<std::pair<int, int>> progress;
};

TEST_F(PDFInputTest, AFullTextLayerNeedsNoRecogniser)
{
    CountingOCR ocr;
    const PDFText result = extract("report.pdf", ocr);
    // A page's own text ends in two line breaks, and pages are joined with one more: three between
    // pages, two at the end. Recognised text has no such ending.
    EXPECT_EQ(result.text,
        "The first page holds a full layer of text.\nIt goes on for a second line.\n\n\n"
        "The second page is just as full of words.\n\n\nAnd the third page closes the report.\n\n");
    EXPECT_EQ(result.title, "Annual Report");
    EXPECT_EQ(result.pageCount, 3);
    EXPECT_TRUE(result.ocrPages.empty());
    EXPECT_TRUE(ocr.sizes.empty());
    // Pages are numbered from 1, and the count is the whole document's.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(PDFInputTest, AScannedPageIsReadByTesseract)
{
    TesseractPageOCR ocr;
    const PDFText result = extract("scanned.pdf", ocr);
    EXPECT_EQ(result.ocrPages, std::vector<int>{1});
    EXPECT_EQ(result.pageCount, 1);
    // Looked up in parts, because a real recogniser needn't give the same line breaks or get each
    // character right.
    EXPECT_NE(result.text.find("quick brown fox jumps over the lazy dog"), std::string::npos) << result.text;
    EXPECT_NE(result.text.find("readable words"), std::string::npos) << result.text;
    EXPECT_EQ(result.title, std::nullopt);
}

TEST_F(PDFInputTest, TwentyNineCharactersAreRecognisedThirtyAreKept)
{
    CountingOCR ocr;
    const PDFText result = extract("counts.pdf", ocr);
    // 10 + 10 + 9 characters fall short of the 30 that are needed, 10 + 10 + 10 reach them; the
    // spaces don't count.
    EXPECT_EQ(result.ocrPages, std::vector<int>{1});
    EXPECT_EQ(ocr.sizes, (std::vector<std::pair<int, int>>{{1700, 2200}}));
    EXPECT_EQ(result.text, "recognised words\nabcdefghij klmnopqrst uvwxyzabcd\n\n");
}

TEST_F(PDFInputTest, RenderSizes)
{
    const auto document = PDFDocument::open(file("sizes.pdf"));
    // Pages are drawn at 200 dots an inch: 612 points / 72 * 200 = 1700 and 792 / 72 * 200 = 2200,
    // with the sides swapped for the page turned by 90 degrees. The wide page would come to about
    // 5556 x 2778, so its longer side is held at 3000 and the other follows in proportion.
    const std::vector<std::pair<int, int>> expected = {{1700, 2200}, {2200, 1700}, {3000, 1500}};
    for (int index = 0; index < 3; ++index) {
        const auto image = PDFInput::render(*document->page(index));
        ASSERT_TRUE(image) << index;
        EXPECT_EQ(std::pair(image->width(), image->height()), expected[static_cast<std::size_t>(index)]) << index;
    }
}

TEST_F(PDFInputTest, BlankPagesWithoutRecognisedTextHaveNoReadableText)
{
    // The answer is white space alone. Both pages are still recognised and reported before the
    // document as a whole is found to have no text.
    CountingOCR ocr(" \n ");
    EXPECT_EQ(extractError("blank.pdf", ocr), InputError::noReadableText());
    EXPECT_EQ(ocr.sizes.size(), 2u);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));

    CountingOCR reading;
    const PDFText result = extract("blank.pdf", reading);
    EXPECT_EQ(result.text, "recognised words\nrecognised words");
    EXPECT_EQ(result.ocrPages, (std::vector<int>{1, 2}));
    // A title of nothing but spaces counts as none.
    EXPECT_EQ(result.title, std::nullopt);
}

TEST_F(PDFInputTest, Passwords)
{
    PDFFixtures::Options user;
    user.userPassword = "user";
    user.ownerPassword = "owner";
    PDFFixtures::write(file("locked.pdf"), {page({"Words nobody may read without the password."})}, user);
    PDFFixtures::Options owner;
    owner.ownerPassword = "owner";
    PDFFixtures::write(file("owner.pdf"), {page({"Words anyone may read, though not change."})}, owner);

    CountingOCR ocr;
    EXPECT_EQ(extractError("locked.pdf", ocr), InputError::encryptedPDF("locked.pdf"));
    // With only an owner password the file opens without one, so its text is read like any
    // other's.
    EXPECT_EQ(extract("owner.pdf", ocr).text, "Words anyone may read, though not change.\n\n");
    EXPECT_TRUE(ocr.sizes.empty());
}

TEST_F(PDFInputTest, BrokenFiles)
{
    // These streams are temporaries, closed at the end of their statements, so the files are
    // complete before they are read.
    std::ofstream(file("empty.pdf"));
    std::ofstream(file("notes.pdf")) << "Just some notes, not a PDF at all.\n";
    // A fixed seed gives the same bytes on each run.
    std::mt19937 random(11);
    std::string noise(8192, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::ofstream(file("noise.pdf"), std::ios::binary) << noise;
    std::ifstream whole(file("report.pdf"), std::ios::binary);
    const std::string report((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // The lost half includes the end of the file, where a PDF keeps its cross-reference table.
    std::ofstream(file("truncated.pdf"), std::ios::binary) << report.substr(0, report.size() / 2);
    // A well-formed file without pages: it opens, so the error is the missing text and not an
    // unreadable file.
    PDFFixtures::writeBoxes(file("nopages.pdf"), {});

    CountingOCR ocr;
    for (const auto* name : {"missing.pdf", "empty.pdf", "notes.pdf", "noise.pdf", "truncated.pdf"})
        EXPECT_EQ(extractError(name, ocr), InputError::unreadablePDF(name));
    EXPECT_EQ(extractError("nopages.pdf", ocr), InputError::noReadableText());
    EXPECT_TRUE(ocr.sizes.empty());
    EXPECT_TRUE(progress.empty());
}

TEST_F(PDFInputTest, PagesWithoutADrawableSize)
{
    // Poppler reads an empty box as a letter page and turns a negative one round; a sliver
    // of a page, or one so long that its width rounds to nothing, gives no picture.
    PDFFixtures::writeBoxes(file("boxes.pdf"),
        {"0 0 0 0", "0 0 -612 -792", "0 0 612 0.0001", "0 0 100000000000000000000000000000 792", "0 0 1 5000",
         "0 0 612 792"});
    const auto document = PDFDocument::open(file("boxes.pdf"));
    ASSERT_TRUE(document);
    EXPECT_FALSE(PDFInput::render(*document->page(2)));
    EXPECT_FALSE(PDFInput::render(*document->page(3)));
    const auto tall = PDFInput::render(*document->page(4));
    ASSERT_TRUE(tall);
    // The longer side comes down from 5000 to 3000, a factor of 0.6, and the width of 1 * 0.6
    // still rounds up to one pixel.
    EXPECT_EQ(std::pair(tall->width(), tall->height()), std::pair(1, 3000));

    CountingOCR ocr;
    const PDFText result = extract("boxes.pdf", ocr);
    EXPECT_EQ(result.pageCount, 6);
    // Pages 3 and 4 give no picture and so never reach the recogniser, but they count as pages and
    // are reported as progress.
    EXPECT_EQ(result.ocrPages, (std::vector<int>{1, 2, 5, 6}));
    EXPECT_EQ(progress.size(), 6u);
}

TEST_F(PDFInputTest, ARecogniserFailureEndsTheExtraction)
{
    FailingOCR ocr;
    EXPECT_THROW(extract("counts.pdf", ocr), TextRecognitionError);
    // Page 1 is the one with 29 characters. Progress is reported only once a page is done, so the
    // failure leaves none.
    EXPECT_TRUE(progress.empty());
}

TEST_F(PDFInputTest, AStoppedTokenEndsBeforeTheNextPage)
{
    CountingOCR ocr;
    std::stop_source stopped;
    stopped.request_stop();
    // With the stop already asked for, not even page 1 is read.
    EXPECT_THROW(extract("report.pdf", ocr, stopped.get_token()), Cancelled);
    EXPECT_TRUE(progress.empty());

    std::stop_source source;
    // Calls PDFInput itself, because the fixture's extract() has a progress callback that can't
    // ask for a stop. Stopping as page 1 is reported ends the work before page 2.
    EXPECT_THROW(PDFInput::extract(file("report.pdf"), ocr,
                     [&](int number, int count) {
                         progress.emplace_back(number, count);
                         source.request_stop();
                     },
                     source.get_token()),
        Cancelled);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}}));
}

TEST_F(PDFInputTest, AFileOutOfAllProportionIsRefusedBeforePopplerReadsIt)
{
    // A 4 MiB title as the last of 100000 cross-reference entries: poppler would take about a
    // minute over it before the first page.
    PDFFixtures::writeTitled(file("hostile.pdf"), 4 << 20, 100000);
    // Makes sure the fixture is as big as meant: a title of 4194304 bytes plus 100000 entries of
    // 20 bytes each is over 6.1 million.
    ASSERT_GT(std::filesystem::file_size(file("hostile.pdf")), 6'000'000u);
    CountingOCR ocr;
    EXPECT_EQ(extractError("hostile.pdf", ocr), InputError::unreadablePDF("hostile.pdf"));
    EXPECT_TRUE(progress.empty());

    // The same table with a title of common size reads as ever.
    PDFFixtures::writeTitled(file("table.pdf"), 40, 100000);
    const PDFText result = extract("table.pdf", ocr);
    EXPECT_EQ(result.title, std::string(40, 'A'));
    EXPECT_EQ(result.text, "A page of words that a reader can take in.\n\n");
}

TEST_F(PDFInputTest, AStopEndsTheReadingWhilePopplerIsStillOpeningTheFile)
{
    // Within proportion, but poppler still takes a second or more to open it.
    PDFFixtures::writeTitled(file("slow.pdf"), 64 << 10, 100000);
    // The workers of earlier readings end on their own; let them.
    while (PDFWorker::running() != 0)
        std::this_thread::yield();
    CountingOCR ocr;
    std::stop_source source;
    // An exception that leaves a thread's function ends the program, so it is carried over and
    // read only after join().
    std::exception_ptr failure;
    std::thread reading([&] {
        try {
            extract("slow.pdf", ocr, source.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Waits until poppler is at work; a stop asked for sooner would only show that reading never
    // began.
    while (PDFWorker::busy() == 0)
        std::this_thread::yield();
    source.request_stop();
    reading.join();
    EXPECT_THROW(std::rethrow_exception(failure), Cancelled);
    // The reading ended while poppler was still at work on the file; that work ends by itself.
    EXPECT_EQ(PDFWorker::busy(), 1);
    EXPECT_EQ(PDFWorker::running(), 1);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(ocr.sizes.empty());
    // Lets the worker finish before the folder can be deleted under it or another test reads the
    // counters.
    while (PDFWorker::running() != 0)
        std::this_thread::yield();
}

} // namespace
