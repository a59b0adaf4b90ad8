// The detail page as the user meets it: a real model over an in-memory store, or none (the
// read-only page), the real widgets on the test display, driven with the mouse and the keys.
#include "Brevitor/History/AskSection.h"
#include "Brevitor/History/HistoryDeleteConfirmation.h"
#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/HistoryLabels.h"
#include "Brevitor/History/MinutesOffer.h"
#include "Brevitor/History/SourceLine.h"
#include "Brevitor/History/SpeakerNamesSheet.h"
#include "Brevitor/History/TranscriptRows.h"
#include "Brevitor/History/TranslateMenu.h"
#include "Brevitor/History/TranslationStatus.h"
#include "Brevitor/Record/SelectableText.h"
#include "Brevitor/Record/SummaryBody.h"
#include "Brevitor/Shell/LinkButton.h"
#include "BrevitorKit/History/TranslatedText.h"
#include "HistoryDetailFixture.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <sstream>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistoryEntry;
using BrevitorKit::HistorySource;
using BrevitorKit::SummaryStyle;

namespace {

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

// A file that can't be opened gives an empty string, so a missing export fails the comparison in
// the test and doesn't stop the run.
std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes a widget that was never made for a hidden one. isVisible also needs each parent to be
// visible, so a widget inside a hidden section counts as hidden. Where a test has to know that a
// widget doesn't exist at all, it compares with nullptr instead.
bool shown(const QWidget* widget) { return widget && widget->isVisible(); }

} // namespace

TEST_F(HistoryDetailTest, AnEntryWithoutASummaryOpensOnItsTranscriptAndOffersOnlyIt)
{
    auto entry = recordingEntry("Stand-up");
    // An empty summary is how an entry without one is stored; there is no separate flag for it.
    entry.summary.clear();
    entry.speakerNames = {{"Speaker 1", "Ana"}};
    open(entry);

    EXPECT_TRUE(page->showsTranscript());
    // The object name tells which kind of widget stands in the summary's place. The cast to a
    // label that follows rests on it, so a wrong name has to end the test here.
    ASSERT_EQ(page->summaryContent()->objectName(), "noSummary");
    EXPECT_EQ(static_cast<QLabel*>(page->summaryContent())->text(),
        "No summary was written for this recording. Its transcript is below.");
    ASSERT_TRUE(shown(page->transcriptRows()));
    EXPECT_TRUE(page->transcriptDisclosure()->isChecked());
    EXPECT_EQ(page->transcriptRows()->rows().size(), 2u);
    // The transcript is stored with "Speaker 1"; the name is put in when the rows are made.
    EXPECT_EQ(plain(page->transcriptRows()->rows()[0].text), "Ana: Welcome, everyone.");
    EXPECT_EQ(page->transcriptRows()->rows()[1].time, 5);

    EXPECT_EQ(items(page->copyMenu()), QStringList({"Copy Transcript"}));
    EXPECT_EQ(items(page->shareMenu()), QStringList({"Export Subtitles…"}));
    // With no summary to take, a click on the button's face copies the transcript, names included.
    QTest::mouseClick(page->copyButton(), Qt::LeftButton, {}, QPoint(8, page->copyButton()->height() / 2));
    EXPECT_EQ(clipboardText().toStdString(), *page->shownTranscript());
    EXPECT_EQ(page->copyButton()->text(), "Copied");

    // The subtitles of the shown transcript go to the chosen file.
    chosen = folder / "Stand-up.srt";
    // chooseFrom runs the item and also returns what the menu held, so one step checks both.
    EXPECT_EQ(chooseFrom(page->shareButton(), QStringLiteral("Export Subtitles…")), QStringList({"Export Subtitles…"}));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].first, "Stand-up.srt");
    EXPECT_EQ(offered[0].second, "SubRip subtitles (*.srt)");
    EXPECT_NE(fileText(*chosen).find("Ana: Welcome, everyone."), std::string::npos) << fileText(*chosen);

    // Closing the disclosure hides the rows; opening it again shows them.
    QTest::mouseClick(page->transcriptDisclosure(), Qt::LeftButton);
    EXPECT_FALSE(page->showsTranscript());
    EXPECT_FALSE(shown(page->transcriptRows()));
    QTest::mouseClick(page->transcriptDisclosure(), Qt::LeftButton);
    EXPECT_TRUE(shown(page->transcriptRows()));
}

TEST_F(HistoryDetailTest, WithNeitherSummaryNorTranscriptCopyStillCopiesAnEmptyTextAndFlashes)
{
    auto entry = BrevitorKit::Testing::minimalEntry();
    entry.summary.clear();
    open(entry);
    // Gives the clipboard a known text, without which an empty one afterwards could mean that
    // nothing was copied at all.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    EXPECT_TRUE(page->copyMenu()->isEmpty());
    EXPECT_TRUE(page->shareMenu()->isEmpty());
    EXPECT_FALSE(shown(page->transcriptDisclosure()));
    EXPECT_EQ(page->copyButton()->text(), "Copy");
    QTest::mouseClick(page->copyButton(), Qt::LeftButton, {}, QPoint(8, page->copyButton()->height() / 2));
    EXPECT_EQ(clipboardText(), "");
    // The flash follows the number of copies and not the copied text, so an empty copy counts too.
    EXPECT_EQ(page->copies(), 1);
    EXPECT_TRUE(page->copied());
    EXPECT_EQ(accessibleName(page->copyButton()), "Copied");
}

TEST_F(HistoryDetailTest, TwoCopiesASecondApartKeepCopiedUntilItsTimeAfterTheSecond)
{
    auto entry = recordingEntry();
    entry.summary = "Speaker 2 wants the budget first.";
    entry.speakerNames = {{"Speaker 2", "Ben"}};
    open(entry);
    // A point on the face of the button, away from the part that opens its menu.
    const QPoint face(8, page->copyButton()->height() / 2);

    QTest::mouseClick(page->copyButton(), Qt::LeftButton, {}, face);
    // The copy takes the text as shown, with "Ben" in place of "Speaker 2", and not as stored.
    EXPECT_EQ(clipboardText(), "Ben wants the budget first.");
    ticks->advance(1);
    // The second through the menu: the transcript this time.
    EXPECT_EQ(chooseFrom(page->copyButton(), QStringLiteral("Copy Transcript")),
        QStringList({"Copy Summary", "Copy Transcript"}));
    EXPECT_EQ(clipboardText().toStdString(), *page->shownTranscript());
    EXPECT_NE(clipboardText().indexOf(QStringLiteral("Ben: Thanks.")), -1);
    EXPECT_EQ(page->copies(), 2);

    // Now 2.4 s after the first copy but 1.4 s after the second, so the label must still stand.
    // The next 0.1 s completes the 1.5 s counted from the second.
    ticks->advance(1.4);
    EXPECT_EQ(page->copyButton()->text(), "Copied");
    EXPECT_EQ(accessibleName(page->copyButton()), "Copied");
    ticks->advance(0.1);
    EXPECT_EQ(page->copyButton()->text(), "Copy");
    EXPECT_EQ(accessibleName(page->copyButton()), "Copy");
    EXPECT_FALSE(page->copied());
}

TEST_F(HistoryDetailTest, AChosenTranslationWithOnlyATranscriptShowsTheNoticeOverTheOwnSummary)
{
    auto entry = recordingEntry();
    entry.summary = "The budget comes first.";
    entry.translations = {{"de", std::nullopt, "[0:00] Willkommen.\n\n[0:05] Danke."}};
    open(entry);
    // No language is chosen yet, so a missing translation is no reason for a notice.
    EXPECT_FALSE(shown(page->missingTranslationNotice()));

    // Show in German, through the translate menu as the user chooses it.
    auto* menu = openMenu(page->translateMenu());
    menu->setActiveAction(item(menu, QStringLiteral("German")));
    QTest::keyClick(menu, Qt::Key_Return);
    // The menu offers the language by its name, while the page keeps its code.
    ASSERT_EQ(page->language(), "de");

    ASSERT_TRUE(shown(page->missingTranslationNotice()));
    EXPECT_EQ(page->missingTranslationNotice()->text(),
        "The summary isn't in German yet. Translate it from the Translate menu.");
    // The two may have different parents, so both positions are mapped to the page's content
    // before they are compared; the smaller y is the higher one.
    EXPECT_LT(page->missingTranslationNotice()->mapTo(page->widget(), QPoint()).y(),
        page->summaryContent()->mapTo(page->widget(), QPoint()).y());
    EXPECT_EQ(static_cast<SelectableText*>(page->summaryContent())->text(), "The budget comes first.");
    // Opened by hand, this is state that the stored entry doesn't hold. It is checked again at the
    // end, where a page built anew would have lost it.
    QTest::mouseClick(page->transcriptDisclosure(), Qt::LeftButton);
    ASSERT_TRUE(shown(page->transcriptRows()));
    EXPECT_EQ(plain(page->transcriptRows()->rows()[0].text), "Willkommen.");

    // Translating the summary: the model saves it, and the page follows its reload in place.
    menu = openMenu(page->translateMenu());
    auto* german = item(menu, QStringLiteral("German"));
    ASSERT_TRUE(german);
    // The menu has two actions called "German": a plain one that switches the page to the language
    // and one with a submenu of what to translate. The loop picks the one with the submenu.
    QMenu* into = nullptr;
    for (auto* action : menu->actions())
        if (action->menu() && action->text() == "German") into = action->menu();
    ASSERT_TRUE(into);
    closeMenu(menu);
    // Read before the action runs, so it is the index of the call about to be made: after 0 calls
    // it is 0, the test waits for 1 call and then answers call 0.
    const std::size_t call = extras->callCount();
    for (auto* action : into->actions())
        if (action->text() == "Summary") action->trigger();
    ASSERT_TRUE(waitForCalls(call + 1));
    // The request is still unanswered at this point, which is when the status has something to
    // show.
    EXPECT_TRUE(shown(page->translationStatus()));
    extras->answer(call, BrevitorKit::TranslatedText {"Das Budget zuerst."});
    // The answer reaches the page by way of the model's save and reload, so the test has to let
    // events run until the notice is gone.
    ASSERT_TRUE(handleEventsUntil([&] { return !shown(page->missingTranslationNotice()); }));
    EXPECT_EQ(static_cast<SelectableText*>(page->summaryContent())->text(), "Das Budget zuerst.");
    EXPECT_TRUE(page->showsTranscript()) << "the page was updated, not built again";
    EXPECT_EQ(page->language(), "de");
}

TEST_F(HistoryDetailTest, TheMinutesSwitchShowsOnlyBesideMinutesOfAnotherStyle)
{
    auto meeting = recordingEntry("Board meeting");
    // A summary in the meeting style is already laid out as minutes. The page therefore offers
    // neither a switch nor new minutes, even though the entry has separate ones.
    meeting.style = SummaryStyle::meeting;
    meeting.summary = "Attendees: Ana, Ben\nDecisions:\n- Budget approved";
    meeting.minutes = "Attendees: Ana";
    open(meeting);
    EXPECT_FALSE(shown(page->minutesSwitch()));
    EXPECT_EQ(page->minutesOffer(), nullptr);
    EXPECT_EQ(page->summaryContent()->objectName(), "summaryBody");

    auto brief = recordingEntry("Sync");
    // The same kind of minutes beside a summary of another style: now there are two different
    // texts to switch between.
    brief.minutes = "Attendees: Ana, Ben\nDecisions:\n- Ship on Friday [0:05]";
    open(brief);
    ASSERT_TRUE(shown(page->minutesSwitch()));
    EXPECT_EQ(accessibleName(page->minutesSwitch()), "Show");
    EXPECT_EQ(page->chaptersSegment()->text(), "Chapters");
    EXPECT_EQ(page->minutesSegment()->text(), "Meeting minutes");
    EXPECT_TRUE(page->chaptersSegment()->isChecked());
    EXPECT_FALSE(shown(page->minutesOffer())) << "the entry has minutes";
    // The name changes with the form: plain text is "summaryText", laid-out minutes are
    // "summaryBody". The cast on the next line is valid for the first.
    ASSERT_EQ(page->summaryContent()->objectName(), "summaryText");
    EXPECT_EQ(static_cast<SelectableText*>(page->summaryContent())->text(), "A short summary.");

    QTest::mouseClick(page->minutesSegment(), Qt::LeftButton);
    EXPECT_TRUE(page->showsMinutes());
    EXPECT_TRUE(page->minutesSegment()->isChecked());
    EXPECT_EQ(page->summaryContent()->objectName(), "summaryBody");
    // The entry names no speakers, so the shown minutes equal the stored ones letter for letter.
    EXPECT_EQ(page->shownSummary(), *brief.minutes);
    QTest::mouseClick(page->chaptersSegment(), Qt::LeftButton);
    EXPECT_EQ(page->summaryContent()->objectName(), "summaryText");
}

TEST_F(HistoryDetailTest, WhatEachSourceShowsAndWhichSectionsItGets)
{
    const auto present = folder / "talk.mp4";
    std::ofstream(present) << "video";
    const struct {
        const char* name;
        HistorySource source;
        QString symbol; // empty: no source line
        QString text;
        // The translate menu, the offer of minutes and the question section come and go together:
        // a recording and a file get them, the other sources don't.
        bool followUps;
    } cases[] = {
        {"recording", HistorySource::recording("Zoom"), "", "", true},
        {"file", HistorySource::file("talk.mp4", present.string()), "doc", "talk.mp4", true},
        {"web", HistorySource::web("https://example.com/post"), "globe", "example.com", false},
        {"selection", HistorySource::selection("Notes"), "text.cursor", "Selected text in Notes", false},
        {"unnamed selection", HistorySource::selection(std::nullopt), "text.cursor", "Selected text", false},
        {"pasted", HistorySource::pasted(), "doc.on.clipboard", "Pasted text", false},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        auto entry = recordingEntry(example.name);
        entry.source = example.source;
        open(entry);
        if (example.symbol.isEmpty()) {
            // Not made at all, which is more than hidden.
            EXPECT_EQ(page->sourceLine(), nullptr);
        } else {
            ASSERT_TRUE(shown(page->sourceLine()));
            EXPECT_EQ(page->sourceLine()->symbol(), example.symbol);
            EXPECT_EQ(page->sourceLine()->text(), example.text);
        }
        EXPECT_EQ(page->translateMenu() != nullptr, example.followUps);
        EXPECT_EQ(shown(page->minutesOffer()), example.followUps);
        EXPECT_EQ(shown(page->askSection()), example.followUps);
        EXPECT_NE(page->translationStatus(), nullptr) << "the status is placed for every source";
        // The expected line is built with the same date options as the page's, so it holds
        // whatever format they carry.
        EXPECT_EQ(page->metaLabel()->text().toStdString(),
            HistoryLabels::meta(entry, options().dates.dated(entry.createdAt)));
    }
}

TEST_F(HistoryDetailTest, TheSpeakerButtonNamesTheSpeakersThroughTheModel)
{
    auto unlabelled = recordingEntry("No labels");
    // Times but no speaker labels, so there is no one to name and the button stays away.
    unlabelled.transcript = "[0:00] Welcome.\n\n[0:05] Thanks.";
    open(unlabelled);
    EXPECT_FALSE(shown(page->speakerButton()));

    auto entry = recordingEntry();
    open(entry);
    ASSERT_TRUE(shown(page->speakerButton()));
    EXPECT_EQ(page->speakerButton()->text(), "Name the Speakers…");
    EXPECT_EQ(page->speakerButton()->symbol(), "person.2");
    QTest::mouseClick(page->speakerButton(), Qt::LeftButton);
    ASSERT_TRUE(page->namingSpeakers());
    auto* sheet = page->speakerNamesSheet();
    ASSERT_TRUE(handleEventsUntil([&] { return shown(sheet); }));
    // One field for each speaker found in the transcript. Just the first is filled in, which shows
    // that names can be given one at a time.
    ASSERT_EQ(sheet->fields().size(), 2u);
    QTest::keyClicks(sheet->fields()[0], "Ana");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(handleEventsUntil([&] { return !page->speakerNamesSheet(); }));
    EXPECT_FALSE(page->namingSpeakers());

    // The model saves the names and reloads; the page follows in place.
    ASSERT_TRUE(handleEventsUntil([&] { return page->speakerButton()->text() == "Rename the Speakers…"; }));
    // The name has to arrive in three places: the page's entry, the store and the entry that the
    // question section keeps for itself. An update that left out the last would leave that section
    // with the old names.
    EXPECT_EQ(page->entry().speakerNames.at("Speaker 1"), "Ana");
    EXPECT_EQ(stored(entry.id)->speakerNames.at("Speaker 1"), "Ana");
    EXPECT_EQ(page->askSection()->entry().speakerNames.at("Speaker 1"), "Ana");
    QTest::mouseClick(page->transcriptDisclosure(), Qt::LeftButton);
    EXPECT_EQ(plain(page->transcriptRows()->rows()[0].text), "Ana: Welcome, everyone.");
}

TEST_F(HistoryDetailTest, AnotherEntryStartsThePageAfresh)
{
    auto first = recordingEntry("First");
    first.minutes = "Attendees: Ana";
    first.translations = {{"fr", "En bref.", std::nullopt}};
    auto second = recordingEntry("Second");
    second.summary.clear();
    // Both entries have to be in the store before the page opens, since the page later changes
    // from one to the other without being made again.
    seed({first, second});
    show(current(first.id), model.get(), 720, 640);

    // From here on the first entry gets state of every kind the page keeps for it: a language, the
    // minutes, a running copy flash and an unanswered delete confirmation.
    auto* menu = openMenu(page->translateMenu());
    menu->setActiveAction(item(menu, QStringLiteral("French")));
    QTest::keyClick(menu, Qt::Key_Return);
    QTest::mouseClick(page->minutesSegment(), Qt::LeftButton);
    QTest::mouseClick(page->copyButton(), Qt::LeftButton, {}, QPoint(8, page->copyButton()->height() / 2));
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(page->confirmingDelete());
    ASSERT_EQ(page->language(), "fr");
    ASSERT_TRUE(page->showsMinutes());

    // An entry with another id resets the page, while a reload of the same entry updates it in
    // place and keeps such state.
    page->setEntry(current(second.id));
    EXPECT_EQ(page->titleLabel()->text(), "Second");
    EXPECT_EQ(page->language(), std::nullopt);
    EXPECT_FALSE(page->showsMinutes());
    EXPECT_FALSE(page->confirmingDelete());
    // The open question was about the first entry. Left standing, its Delete would act while the
    // page already shows the second.
    EXPECT_EQ(page->deleteConfirmation(), nullptr);
    EXPECT_EQ(page->copies(), 0);
    EXPECT_FALSE(page->copied());
    EXPECT_TRUE(page->showsTranscript()) << "the disclosure state comes from the new entry";
    EXPECT_EQ(page->translateMenu()->text(), "Translate");
    EXPECT_EQ(page->saveError(), std::nullopt);
    EXPECT_EQ(deletes, 0);
}

TEST_F(HistoryDetailTest, TheReadOnlyPageLeavesOutWhatNeedsTheModel)
{
    auto entry = chaptersEntry();
    // The entry lists a picture, but the read-only page has no model and so no store to find it
    // in; the list stays empty.
    entry.pictures = {{0, true, "00000.00.jpg"}};
    openReadOnly(entry);
    EXPECT_EQ(page->translateMenu(), nullptr);
    EXPECT_EQ(page->translationStatus(), nullptr);
    EXPECT_EQ(page->minutesOffer(), nullptr);
    EXPECT_EQ(page->askSection(), nullptr);
    EXPECT_FALSE(shown(page->speakerButton()));
    EXPECT_TRUE(page->pictures().empty());
    EXPECT_EQ(page->summaryContent()->objectName(), "summaryBody");
    // The buttons are of different classes, and a braced list in a loop needs one common type,
    // hence the casts to QWidget.
    for (auto* action : {static_cast<QWidget*>(page->backButton()), static_cast<QWidget*>(page->copyButton()),
             static_cast<QWidget*>(page->shareButton()), static_cast<QWidget*>(page->deleteButton())})
        EXPECT_TRUE(shown(action)) << accessibleName(action).toStdString();
    EXPECT_TRUE(shown(page->transcriptDisclosure()));

    // Deleting still asks first, and runs the host's action once confirmed.
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    auto* confirmation = page->deleteConfirmation();
    ASSERT_TRUE(confirmation);
    QTest::mouseClick(confirmation->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(handleEventsUntil([&] { return deletes == 1; }));
    // Confirming clears the page's question state just as cancelling does.
    EXPECT_FALSE(page->confirmingDelete());
}

TEST_F(HistoryDetailTest, TheShareMenuSavesWhatThePageShowsAndAFailureShowsItsAlert)
{
    // The colon is there for the suggested file name, in which it turns into a hyphen: "Plan: Q3"
    // becomes "Plan- Q3.txt".
    auto entry = recordingEntry("Plan: Q3");
    entry.summary = "Speaker 1 plans the quarter.";
    entry.speakerNames = {{"Speaker 1", "Ana"}};
    open(entry);
    // The dashes are the separators between the groups of the menu.
    EXPECT_EQ(items(page->shareMenu()),
        QStringList({"Share…", "—", "Save as Markdown…", "Save as Text…", "—", "Export Subtitles…"}));

    chosen = folder / "plan.txt";
    // Triggered directly, without opening the menu; the export runs the same way.
    item(page->shareMenu(), QStringLiteral("Save as Text…"))->trigger();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].first, "Plan- Q3.txt");
    EXPECT_NE(fileText(*chosen).find("Ana plans the quarter."), std::string::npos);

    // The folder in the middle doesn't exist, so the file can't be created and the save has to
    // fail.
    chosen = folder / "no such folder" / "plan.md";
    item(page->shareMenu(), QStringLiteral("Save as Markdown…"))->trigger();
    ASSERT_TRUE(page->saveError());
    // rfind from position 0 matches at the very start or not at all. The reason that follows the
    // first sentence can differ between systems, so it is left out of the comparison.
    EXPECT_EQ(page->saveError()->rfind("\u201cplan.md\u201d wasn't saved. ", 0), 0u) << *page->saveError();
    ASSERT_TRUE(page->saveAlert());
    // The alert has to be the active window first, or the Escape below would go to a widget of the
    // page, where it means going back.
    ASSERT_TRUE(activateDialog(page->saveAlert()));
    EXPECT_EQ(page->saveAlert()->windowTitle(), "Couldn't Save the File");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(handleEventsUntil([&] { return !page->saveAlert(); }));
    // The message belongs to the alert and is cleared when the alert closes.
    EXPECT_EQ(page->saveError(), std::nullopt);
}
