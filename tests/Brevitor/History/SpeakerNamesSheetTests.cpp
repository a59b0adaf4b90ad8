/*
 * Opens the speaker names sheet over a parent window, fills in its fields, closes it by button or
 * key and compares what reached the save callback. The labels found in the transcript fix the
 * order, so index 0 is the first label's field and quote alike. The callback runs only on saving,
 * and gets the whole set of names at once. The quotes are also checked by themselves through a
 * static function that needs no window.
 */
#include "Brevitor/History/SpeakerNamesSheet.h"
#include "Brevitor/Shell/Brand.h"
#include "BrevitorKit/History/SpeakerNames.h"
#include "FollowUpViewsFixture.h"
#include "support/DialogFocus.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistoryEntry;
using Names = SpeakerNamesSheet::Names;

namespace {

// The sheet over its parent window, shown and active, recording every save.
class SpeakerNamesSheetTest : public ::testing::Test {
protected:
    // May be called repeatedly in one test. Each call destroys the sheet before it, so a reference
    // from an earlier call must not be used afterwards.
    SpeakerNamesSheet& open(const HistoryEntry& entry)
    {
        parent.resize(600, 500);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
        sheet = std::make_unique<SpeakerNamesSheet>(
            entry, BrevitorKit::SpeakerNames::labels(entry.transcript.value_or("")),
            [this](Names names) { saves.push_back(std::move(names)); }, &parent);
        sheet->show();
        EXPECT_TRUE(activateDialog(sheet.get()));
        return *sheet;
    }

    QWidget parent;
    // Declared after the parent so that it is destroyed first. The other way round the parent
    // would delete its child sheet and this pointer would delete it again.
    std::unique_ptr<SpeakerNamesSheet> sheet;
    std::vector<Names> saves;
};

HistoryEntry withTranscript(std::string transcript, Names names = {})
{
    auto entry = recordingEntry();
    entry.transcript = std::move(transcript);
    entry.speakerNames = std::move(names);
    return entry;
}

} // namespace

TEST_F(SpeakerNamesSheetTest, EachLabelHasAFieldWithItsSavedNameAndAShortQuote)
{
    // Far above the limit of 120 and without a space, so the cut has to fall inside a word.
    const std::string long300(300, 'w');
    // Speaker 1 speaks twice and is quoted from the first time. Speaker 2 is named without a
    // colon, which earns a field but no quote. Speaker 9 has a saved name but is not in the
    // transcript, so there is no field for it.
    auto& shown = open(withTranscript("[0:00] Speaker 1: Hello there.\n\n[0:04] Then Speaker 2 said nothing.\n\n"
                                      "[0:09] Speaker 3: "
            + long300 + "\n\n[0:12] Speaker 1: Later words.",
        {{"Speaker 1", "Ana"}, {"Speaker 9", "Gone"}}));
    EXPECT_EQ(shown.windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown.width(), 420);
    EXPECT_EQ(shown.title()->text(), "Name the Speakers");
    EXPECT_EQ(shown.explanation()->text(),
        "Names are used in the transcript, summary, minutes and answers. They stay on this computer.");
    EXPECT_EQ(textColour(shown.explanation()), Brand::secondaryText(shown.palette()));
    ASSERT_EQ(shown.fields().size(), 3u);
    const char* labels[] = {"Speaker 1", "Speaker 2", "Speaker 3"};
    const char* names[] = {"Ana", "", ""};
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(shown.fields()[index]->placeholderText(), labels[index]);
        EXPECT_EQ(accessibleName(shown.fields()[index]), labels[index]);
        EXPECT_EQ(shown.fields()[index]->text(), names[index]);
    }
    // Only "label: " counts, in the first paragraph that holds it; a quote is cut to 120
    // characters and shown in at most two lines.
    ASSERT_NE(shown.quote(0), nullptr);
    EXPECT_EQ(accessibleName(shown.quote(0)), "\u201CHello there.\u201D");
    EXPECT_EQ(shown.quote(1), nullptr);
    ASSERT_NE(shown.quote(2), nullptr);
    EXPECT_EQ(accessibleName(shown.quote(2)), "\u201C" + QString(120, 'w') + "\u201D");
    // Heights are compared in line spacings of the quote's own font, so the check does not depend
    // on the font in use.
    const int line = QFontMetrics(shown.quote(2)->font()).lineSpacing();
    EXPECT_EQ(shown.quote(2)->height(), 2 * line);
    EXPECT_EQ(shown.quote(0)->height(), line);
    EXPECT_LT(shown.quote(2)->font().pointSizeF(), shown.fields()[2]->font().pointSizeF());
}

TEST_F(SpeakerNamesSheetTest, QuotesComeFromOnePassOverLargeTranscripts)
{
    // A label without a quote is left out of the expected map, not listed with an empty text.
    const struct {
        const char* name;
        std::string transcript;
        std::vector<std::string> labels;
        std::map<std::string, std::string> quotes;
    } cases[] = {
        {"case counts", "speaker 1: no\n\nSpeaker 1:no\n\nSpeaker 1 : no", {"Speaker 1"}, {}},
        {"a longer label is not the shorter one", "Speaker 12: twelve\n\nSpeaker 1: one", {"Speaker 1", "Speaker 12"},
            {{"Speaker 1", "one"}, {"Speaker 12", "twelve"}}},
        {"first paragraph, first place", "[0:01] Speaker 2: a Speaker 2: b\n\nSpeaker 2: c", {"Speaker 2"},
            {{"Speaker 2", "a Speaker 2: b"}}},
        {"characters, not bytes", "Speaker 1: " + std::string(130, 'x'), {"Speaker 1"},
            {{"Speaker 1", std::string(120, 'x')}}},
        {"emoji",
            "Speaker 1: " +
                [] {
                    // Each round adds three code points, 11 bytes in UTF-8, that join into one
                    // visible character. The limit counts such whole characters: 130 of them are
                    // cut to 120, which is 1,320 bytes, and none is split.
                    std::string text;
                    for (int i = 0; i < 130; ++i)
                        text += "\U0001F469\u200D\U0001F467";
                    return text;
                }(),
            {"Speaker 1"},
            {{"Speaker 1",
                [] {
                    std::string text;
                    for (int i = 0; i < 120; ++i)
                        text += "\U0001F469\u200D\U0001F467";
                    return text;
                }()}}},
    };
    for (const auto& example : cases)
        EXPECT_EQ(SpeakerNamesSheet::quotes(example.transcript, example.labels), example.quotes) << example.name;
    // A missing transcript gives an empty map, even though a label is asked for.
    EXPECT_TRUE(SpeakerNamesSheet::quotes(std::nullopt, {"Speaker 1"}).empty());

    // 2,000 speakers behind a paragraph of a megabyte.
    std::string transcript = "[0:00] " + std::string(1 << 20, 'm') + "\n\n";
    for (int speaker = 1; speaker <= 2000; ++speaker)
        transcript += "[0:01] Speaker " + std::to_string(speaker) + ": line " + std::to_string(speaker) + "\n\n";
    const auto labels = BrevitorKit::SpeakerNames::labels(transcript);
    ASSERT_EQ(labels.size(), 2000u);
    // Searching from the start for each label would read the long paragraph 2,000 times, about two
    // billion characters.
    const auto quotes = SpeakerNamesSheet::quotes(transcript, labels);
    ASSERT_EQ(quotes.size(), 2000u);
    // The last label lies behind all the others, and shorter ones such as "Speaker 2" and "Speaker
    // 200" begin the same way.
    EXPECT_EQ(quotes.at("Speaker 2000"), "line 2000");
}

TEST_F(SpeakerNamesSheetTest, CancelAndEscapeCloseWithoutSaving)
{
    for (const bool escape : {false, true}) {
        auto& shown = open(withTranscript("Speaker 1: Hi.", {{"Speaker 1", "Ana"}}));
        // The field now differs from the saved name, so a save on closing would have something to
        // pass on.
        QTest::keyClicks(shown.fields()[0], " Bell");
        if (escape)
            QTest::keyClick(shown.fields()[0], Qt::Key_Escape);
        else
            QTest::mouseClick(shown.cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(shown.isVisible()) << escape;
        EXPECT_EQ(shown.result(), QDialog::Rejected);
    }
    // Checked after both rounds, so it covers Cancel and Escape together.
    EXPECT_TRUE(saves.empty());
}

TEST_F(SpeakerNamesSheetTest, SaveAndReturnPassEveryFieldOnceAsTypedAndClose)
{
    const HistoryEntry entry = withTranscript("Speaker 1: Hi.\n\nSpeaker 2: Yo.\n\nSpeaker 3: Hey.",
        {{"Speaker 1", "Ana"}, {"Speaker 2", "Ben"}, {"Speaker 7", "Old"}});
    // Characters that careless handling would change: a dollar sign with a digit, as in a
    // replacement pattern, marks that turn the writing direction, and a length of over 10,000. A
    // QLineEdit takes 32,767 characters by default, so nothing is cut on the way in.
    const QString odd = QStringLiteral("$1 \u202Eeman\u202C ") + QString(10000, 'n');
    for (const bool byReturn : {false, true}) {
        // Emptied for each round, so that the size of 1 below means one save per way of closing.
        saves.clear();
        auto& shown = open(entry);
        // Return in a field reaches the save only through the dialog's default button.
        ASSERT_TRUE(shown.saveButton()->isDefault());
        shown.fields()[1]->clear(); // blank names go too
        shown.fields()[2]->setFocus();
        QTest::keyClicks(shown.fields()[2], "Cy");
        shown.fields()[0]->setText(odd);
        if (byReturn)
            QTest::keyClick(shown.fields()[2], Qt::Key_Return);
        else
            QTest::mouseClick(shown.saveButton(), Qt::LeftButton);
        EXPECT_FALSE(shown.isVisible());
        EXPECT_EQ(shown.result(), QDialog::Accepted);
        ASSERT_EQ(saves.size(), 1u) << byReturn;
        // The cleared name is passed as an empty string, not dropped. Speaker 7 has no field, yet
        // its saved name is handed back, so saving does not lose names the transcript no longer
        // mentions.
        EXPECT_EQ(saves[0],
            (Names {{"Speaker 1", odd.toStdString()}, {"Speaker 2", ""}, {"Speaker 3", "Cy"}, {"Speaker 7", "Old"}}));
    }
}

TEST_F(SpeakerNamesSheetTest, TwoThousandSpeakersScrollUnderAFixedTitleAndButtons)
{
    std::string transcript;
    for (int speaker = 1; speaker <= 2000; ++speaker)
        transcript += "Speaker " + std::to_string(speaker) + ": words of speaker " + std::to_string(speaker) + "\n\n";
    auto& shown = open(withTranscript(transcript));
    ASSERT_EQ(shown.fields().size(), 2000u);
    EXPECT_EQ(shown.list()->height(), 320);
    EXPECT_EQ(shown.width(), 420);
    auto* bar = shown.list()->verticalScrollBar();
    // A range above zero proves that the fields overflow the list and do not stretch the sheet.
    ASSERT_GT(bar->maximum(), 0);
    // Taken before any scrolling, to be compared with the places after it.
    const QRect title = shown.title()->geometry(), save = shown.saveButton()->geometry();
    EXPECT_TRUE(shown.rect().contains(save));
    // Tab walks to the last field, and the list follows it.
    shown.fields()[1998]->setFocus();
    QTest::keyClick(shown.fields()[1998], Qt::Key_Tab);
    ASSERT_EQ(shown.focusWidget(), shown.fields().back());
    // The list may scroll only once events are handled, so its position is awaited.
    ASSERT_TRUE(handleEventsUntil([&] { return bar->value() == bar->maximum(); }));
    EXPECT_EQ(shown.title()->geometry(), title);
    EXPECT_EQ(shown.saveButton()->geometry(), save);
    // The field's corner in the viewport's coordinates: the whole field has to be visible, which
    // the scroll bar's value alone does not show.
    const QPoint last = shown.fields().back()->mapTo(shown.list()->viewport(), QPoint(0, 0));
    EXPECT_TRUE(shown.list()->viewport()->rect().contains(QRect(last, shown.fields().back()->size())));
}
