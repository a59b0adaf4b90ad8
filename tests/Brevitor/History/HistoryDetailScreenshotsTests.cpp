// Screenshots of the detail page for people to look at, in the light and the dark look (and at
// twice the density in the Screenshots@2x run); never compared.
#include "Brevitor/History/HistoryDeleteConfirmation.h"
#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/TranslateMenu.h"
#include "Brevitor/Record/SummaryViewsFixtures.h"
#include "HistoryDetailFixture.h"

#include <fstream>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistoryEntry;
using BrevitorKit::HistorySource;
using BrevitorKit::SummaryStyle;

namespace {

class HistoryDetailScreenshots : public HistoryDetailTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next line already reaches into the model.
        HistoryDetailTest::SetUp();
        // keepPictures asks this same store where an entry's folder is, so the files it writes lie
        // where the model's store looks for them.
        model->pictureStore = BrevitorKit::PictureStore(folder / "Pictures");
    }

    // Name and look together make the screenshot's name, so each form of the page needs a name of
    // its own.
    void save(const QString& name, const QString& look)
    {
        // The size is settled before the wait, so that whatever the new size sets off is also done
        // when the picture is taken.
        fitToContent();
        // The thumbnails load off the GUI thread: give them a moment to arrive for the picture.
        handleEventsFor(300);
        EXPECT_TRUE(saveScreenshot(*window, QStringLiteral("history-detail-") + name + QStringLiteral("-") + look))
            << name.toStdString();
    }

    // Kept pictures of the entry in its folder.
    void keepPictures(HistoryEntry& entry, std::initializer_list<double> times)
    {
        // Needs an entry that already has its final id, since the folder follows from it, and a
        // model with a picture store.
        const auto kept = model->pictureStore->folder(entry.id);
        std::filesystem::create_directories(kept);
        for (const double time : times) {
            const auto name = *BrevitorKit::PictureStore::fileName(time);
            writePicture(kept / name, QSize(320, 200));
            // The entry is changed in place and records the name the file was written under, so
            // this has to happen before the entry is opened.
            entry.pictures.push_back({time, true, name});
        }
    }

    void chooseLanguage(const QString& name)
    {
        // Goes the way of the keyboard: the item is made the active one and Return runs it. The
        // page has to have a translate menu, which the read-only page lacks.
        auto* menu = openMenu(page->translateMenu());
        menu->setActiveAction(item(menu, name));
        QTest::keyClick(menu, Qt::Key_Return);
    }
};

} // namespace

TEST_F(HistoryDetailScreenshots, ThePageInEachOfItsForms)
{
    for (const auto& [look, palette] : looks()) {
        // Must be a named object: it lives until the end of this round, while an unnamed one would
        // be gone before the first page opens.
        const PaletteForTest applied(palette);

        auto chapters = chaptersEntry();
        // 1830 seconds are 30 minutes and 30 seconds.
        chapters.seconds = 1830;
        keepPictures(chapters, {1, 6});
        open(chapters);
        save(QStringLiteral("chapters"), look);

        auto minutes = recordingEntry("Design review");
        minutes.summary = "The team reviewed the new onboarding flow and agreed on the next steps.";
        minutes.minutes = "In short: The onboarding flow is approved.\nAttendees: Ana, Ben\nDecisions:\n"
                          "- Ship the new flow on Friday [0:05]\nAction items:\n- Ben writes the release notes";
        open(minutes);
        save(QStringLiteral("minutes-switch"), look);
        // The same page is pictured twice, first with the summary beside the switch and now with
        // the minutes in its place.
        QTest::mouseClick(page->minutesSegment(), Qt::LeftButton);
        save(QStringLiteral("minutes-shown"), look);

        auto brief = recordingEntry("Short call");
        brief.style = SummaryStyle::brief;
        brief.summary = "Ana and Ben agreed to move the launch by a week so that the budget review can finish first.";
        open(brief);
        save(QStringLiteral("brief"), look);

        auto translated = recordingEntry("Weekly sync");
        translated.summary = "The budget comes first; hiring follows next week.";
        // German gets a transcript but no summary, so choosing it keeps the page's own summary and
        // puts the notice above it.
        translated.translations = {{"de", std::nullopt, "[0:00] Willkommen.\n\n[0:05] Danke. Zuerst das Budget."}};
        open(translated);
        // Chosen after opening, because another entry starts the page without a chosen language.
        chooseLanguage(QStringLiteral("German"));
        save(QStringLiteral("missing-translation"), look);

        auto noSummary = recordingEntry("Stand-up");
        noSummary.summary.clear();
        open(noSummary);
        save(QStringLiteral("no-summary"), look);

        auto web = BrevitorKit::Testing::minimalEntry(BrevitorKit::UUID::random(), "How caching works");
        // A host outside ASCII is shown in its encoded form, here xn--e1afmkfd.xn--p1ai, which is
        // the form this picture has to make room for.
        web.source = HistorySource::web("https://пример.рф/articles/caching?ref=feed");
        web.summary = "Caches keep recent answers close to where they are needed.";
        open(web);
        save(QStringLiteral("web-source"), look);

        const auto file = folder / "Lecture 3.mp4";
        std::ofstream(file) << "video";
        auto present = recordingEntry("Lecture 3");
        present.source = HistorySource::file("Lecture 3.mp4", file.string());
        open(present);
        save(QStringLiteral("file-source"), look);
        auto moved = present;
        // A copy shares the id of its original; a new id makes this another entry for the page and
        // the store.
        moved.id = BrevitorKit::UUID::random();
        // No file of this name is ever written, so the source has the same title as before but
        // nothing on disk behind it.
        moved.source = HistorySource::file("Lecture 3.mp4", (folder / "gone.mp4").string());
        open(moved);
        save(QStringLiteral("file-moved"), look);

        QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
        auto* confirmation = page->deleteConfirmation();
        ASSERT_TRUE(confirmation);
        ASSERT_TRUE(handleEventsUntil([&] { return confirmation->isVisible(); }));
        confirmation->adjustSize();
        EXPECT_TRUE(saveScreenshot(*confirmation, QStringLiteral("history-detail-delete-confirmation-") + look));
        // Rejecting closes the dialog without deleting. The wait after it lets the page drop the
        // dialog before the next round opens another entry in another look.
        confirmation->reject();
        ASSERT_TRUE(handleEventsUntil([&] { return !page->deleteConfirmation(); }));
    }
}
