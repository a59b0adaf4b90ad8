/*
 * Opens PDFs written for the occasion and checks what PDFDocument and its pages report: text,
 * title, boxes, rotation, locking and rendered pixels. The suite shares one temporary folder
 * holding a three-page file; some tests add files of their own under other names. A document is
 * opened from a path, unlocked where it needs a password, and then asked for pages, which may
 * outlive it.
 */
#include "BrevitorKit/Platform/PDF/PDFDocument.h"

#include "support/PDFFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

PDFFixtures::Options titled(std::string title)
{
    PDFFixtures::Options options;
    options.title = std::move(title);
    return options;
}

// Without a user password the file opens unlocked although it has an owner password; with one, it
// stays locked until unlock succeeds.
PDFFixtures::Options locked(std::optional<std::string> user, std::string owner)
{
    PDFFixtures::Options options;
    options.userPassword = std::move(user);
    options.ownerPassword = std::move(owner);
    return options;
}

class PDFDocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TemporaryFolder;
        // Page 0 has the fixture's default size, page 1 is turned by 90 degrees, page 2 is 2000 by
        // 1000. The blanks around the title must come back untrimmed.
        PDFFixtures::write(*folder / "pages.pdf",
            {{{"First line of the page", "Second line of the page"}}, {{"A turned page"}, 612, 792, 90},
             {{"A wide page"}, 2000, 1000}},
            titled("  Quarterly Report  "));
    }
    static void TearDownTestSuite() { delete folder; }

    static std::filesystem::path file(const std::string& name) { return *folder / name; }

    static inline TemporaryFolder* folder = nullptr;
};

TEST_F(PDFDocumentTest, PagesTextBoxesAndRotation)
{
    const auto document = PDFDocument::open(file("pages.pdf"));
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->isLocked());
    EXPECT_EQ(document->title(), "  Quarterly Report  ");
    ASSERT_EQ(document->pageCount(), 3);
    EXPECT_FALSE(document->page(3));
    EXPECT_FALSE(document->page(-1));

    const auto first = document->page(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "First line of the page\nSecond line of the page\n\n");
    EXPECT_EQ(first->mediaBox(), (PDFBox{0, 0, 612, 792}));
    EXPECT_EQ(first->rotation(), 0);
    const auto turned = document->page(1);
    EXPECT_EQ(turned->text(), "A turned page\n\n");
    // The box is the page's own, before rotation: still 612 by 792, not swapped.
    EXPECT_EQ(turned->mediaBox(), (PDFBox{0, 0, 612, 792}));
    EXPECT_EQ(turned->rotation(), 90);
    EXPECT_EQ(document->page(2)->mediaBox(), (PDFBox{0, 0, 2000, 1000}));
}

TEST_F(PDFDocumentTest, APageKeepsItsDocumentOpen)
{
    auto document = PDFDocument::open(file("pages.pdf"));
    auto page = document->page(2);
    // Drops the test's own handle on the document while the page is still in use.
    document.reset();
    EXPECT_EQ(page->text(), "A wide page\n\n");
}

TEST_F(PDFDocumentTest, TitleFromUTF16)
{
    struct Case {
        std::string entry;
        std::optional<std::string> title;
    };
    // Big-endian UTF-16 after the FE FF mark, with explicit lengths because of the NUL bytes. D83D
    // DE00 is the surrogate pair for U+1F600. In the second entry D83D is followed by a plain B,
    // so the lone half becomes U+FFFD and the B is kept. An empty entry counts as no title.
    const std::vector<Case> cases = {
        {std::string("\xFE\xFF\x00" "C\x00" "a\x00" "f\x00\xE9\xD8\x3D\xDE\x00", 14), "Caf\u00E9\U0001F600"},
        {std::string("\xFE\xFF\x00" "A\xD8\x3D\x00" "B", 8), "A\uFFFDB"},
        {"", std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto pdf = file("title" + std::to_string(i) + ".pdf");
        PDFFixtures::write(pdf, {{{"Some text"}}}, titled(cases[i].entry));
        EXPECT_EQ(PDFDocument::open(pdf)->title(), cases[i].title) << i;
    }
}

TEST_F(PDFDocumentTest, Passwords)
{
    PDFFixtures::write(file("user.pdf"), {{{"Secret words"}}}, locked("user", "owner"));
    PDFFixtures::write(file("owner.pdf"), {{{"Open words"}}}, locked(std::nullopt, "owner"));

    // From here on `locked` names the document and hides the helper function, so the files are
    // written first.
    const auto locked = PDFDocument::open(file("user.pdf"));
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->isLocked());
    EXPECT_FALSE(locked->unlock(""));
    EXPECT_TRUE(locked->isLocked());
    EXPECT_TRUE(locked->unlock("user"));
    EXPECT_EQ(locked->page(0)->text(), "Secret words\n\n");

    const auto owner = PDFDocument::open(file("owner.pdf"));
    ASSERT_TRUE(owner);
    EXPECT_FALSE(owner->isLocked());
    EXPECT_EQ(owner->page(0)->text(), "Open words\n\n");
}

TEST_F(PDFDocumentTest, WhatIsNoPDF)
{
    std::ofstream(file("empty.pdf"));
    std::ofstream(file("notes.pdf")) << "Just some notes, not a PDF at all.\n";
    // A fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::ofstream(file("noise.pdf"), std::ios::binary) << noise;
    std::filesystem::create_directory(file("folder.pdf"));
    for (const auto* name : {"missing.pdf", "empty.pdf", "notes.pdf", "noise.pdf", "folder.pdf"})
        EXPECT_FALSE(PDFDocument::open(file(name))) << name;
}

TEST_F(PDFDocumentTest, RendersAtExactlyTheAskedSize)
{
    const auto document = PDFDocument::open(file("pages.pdf"));
    const auto page = document->page(0);
    // One pixel more than poppler's own rounding would give, on both sides.
    const auto image = page->render(1.0, 613, 793);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 613);
    EXPECT_EQ(image->height(), 793);
    bool allOpaque = true;
    int dark = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const std::uint8_t* pixel = image->row(y) + 4 * x;
            allOpaque = allOpaque && pixel[3] == 255;
            if (pixel[0] < 128 && pixel[1] < 128 && pixel[2] < 128) ++dark;
        }
    EXPECT_TRUE(allOpaque);
    EXPECT_GT(dark, 100);
    // The corners are paper.
    for (const auto& [x, y] : {std::pair{0, 0}, {612, 792}, {612, 0}, {0, 792}}) {
        // Column 612 and row 792 are the last ones, beyond the page's own size; they must be
        // filled with opaque white too.
        const std::uint8_t* pixel = image->row(y) + 4 * x;
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::vector<int>{255, 255, 255, 255}));
    }

    // No image comes back for a side of zero, a side of 3001, or a scale that is NaN or negative.
    EXPECT_FALSE(page->render(1.0, 0, 10));
    EXPECT_FALSE(page->render(1.0, 10, 3001));
    EXPECT_FALSE(page->render(std::numeric_limits<double>::quiet_NaN(), 10, 10));
    EXPECT_FALSE(page->render(-1, 10, 10));
}

} // namespace
