/*
 * Recognises text in page pictures held in memory. The suite writes a small PDF, renders its page
 * once and shares that picture among the tests that need words; each test makes its own
 * TesseractPageOCR. They cover the exact text, blank pages, a stop token and two threads on one
 * instance.
 */
#include "BrevitorKit/Platform/OCR/TesseractPageOCR.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/PDFInput.h"
#include "BrevitorKit/Platform/PDF/PDFDocument.h"

#include "support/PDFFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

class TesseractPageOCRTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TemporaryFolder folder;
        PDFFixtures::Page page;
        // The two empty lines leave the gap that must come back as a paragraph break, one blank
        // line in the text.
        page.lines = {"Tesseract reads these words aloud.", "It keeps the lines of a paragraph.", "", "",
            "A second paragraph follows the gap."};
        PDFFixtures::write(folder / "page.pdf", {page});
        // Rendered before `folder` goes out of scope; from here on the tests need only the pixels.
        picture = new Image(*PDFInput::render(*PDFDocument::open(folder / "page.pdf")->page(0)));
    }
    static void TearDownTestSuite() { delete picture; }

    static inline Image* picture = nullptr;
};

TEST_F(TesseractPageOCRTest, ReadsTheParagraphsInOrder)
{
    TesseractPageOCR ocr;
    EXPECT_EQ(ocr.recognize(*picture, {}),
        "Tesseract reads these words aloud.\nIt keeps the lines of a paragraph.\n\n"
        "A second paragraph follows the gap.");
}

TEST_F(TesseractPageOCRTest, ABlankPageHasNoText)
{
    TesseractPageOCR ocr;
    EXPECT_EQ(ocr.recognize(Image::filled(850, 1100, 255, 255, 255), {}), "");
    // Transparent pixels count as paper.
    EXPECT_EQ(ocr.recognize(Image::filled(200, 200, 0, 0, 0, 0), {}), "");
}

TEST_F(TesseractPageOCRTest, AStoppedTokenCancels)
{
    TesseractPageOCR ocr;
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(ocr.recognize(*picture, source.get_token()), Cancelled);
}

TEST_F(TesseractPageOCRTest, ThreadsShareOneRecogniser)
{
    TesseractPageOCR ocr;
    std::string first;
    std::string second;
    {
        // Both threads join at the end of the block, so the strings are read only once written.
        std::jthread a([&] { first = ocr.recognize(*picture, {}); });
        std::jthread b([&] { second = ocr.recognize(*picture, {}); });
    }
    EXPECT_NE(first.find("second paragraph"), std::string::npos);
    EXPECT_EQ(first, second);
}

} // namespace
