/*
 * Drives the translate menu and the translation status with clicks, keys and scripted answers, and
 * checks what a user would read. The fixture places both views over one model and binds the menu
 * to a language variable that the tests can read and set. A job starts from the menu or directly
 * on the model, waits on a call recorded by the scripted service, and ends when the test answers
 * or fails that call. In between, the tests check the running state. Menus are compared as lists
 * of strings, so order, marks and disabled items are checked together.
 */
#include "Brevitor/History/TranslateMenu.h"
#include "Brevitor/History/TranslationStatus.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BusyIndicator.h"
#include "Brevitor/Shell/WarningLabel.h"
#include "BrevitorKit/History/TranslatedParagraphs.h"
#include "BrevitorKit/History/TranslatedText.h"
#include "BrevitorKit/History/TranslationLanguage.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/UserMessage.h"
#include "FollowUpViewsFixture.h"

#include <QMenu>
#include <QProgressBar>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistoryEntry;
using BrevitorKit::LLMError;
using BrevitorKit::TranslatedParagraphs;
using BrevitorKit::TranslatedText;
using BrevitorKit::TranslationLanguage;

namespace {

// An item of a menu as the user reads it: its title, "[x]" when checked, "(off)" when disabled;
// a section reads "# title".
QString described(const QAction* action)
{
    // Qt keeps a section title as a separator action with text, so this test has to come before
    // the ones for ordinary items.
    if (action->isSeparator()) return QStringLiteral("# ") + action->text();
    QString text = action->text();
    if (action->isChecked()) text += QStringLiteral(" [x]");
    if (!action->isEnabled()) text += QStringLiteral(" (off)");
    return text;
}

// Lists one level in menu order. A submenu appears as its title alone, and its items need a call
// of their own through submenu().
QStringList described(const QMenu* menu)
{
    QStringList items;
    for (const auto* action : menu->actions())
        items << described(action);
    return items;
}

// A language can stand in the menu twice, as a plain item under "Show in" and as a submenu under
// "Translate into". Asking for action->menu() skips the plain one. Gives null when no submenu has
// that exact title.
QMenu* submenu(const QMenu* menu, const QString& title)
{
    for (const auto* action : menu->actions())
        if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
}

class TranslateMenuTest : public FollowUpViewsTest {
protected:
    // The menu and the status of the entry, side by side as the detail view places them.
    void show(const HistoryEntry& entry)
    {
        // Seeding comes first because both views are built from current(entry.id).
        seed({entry});
        auto views = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(views.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The menu reads the shown language through the first function and writes it through the
        // second. A test that assigns the variable itself bypasses the menu, which then has to be
        // told with languageChanged(). The count of writes shows whether the menu tried to set a
        // language at all, even to the same value.
        TranslateMenu::LanguageBinding binding {[this] { return language; },
            [this](std::optional<std::string> code) {
                language = std::move(code);
                ++writes;
            }};
        // The parent widget owns both views; these pointers just give the tests access. Each call
        // of show() replaces them.
        menu = new TranslateMenu(*model, current(entry.id), binding, views.get());
        status = new TranslationStatus(*model, current(entry.id), views.get());
        column->addWidget(menu, 0, Qt::AlignLeft);
        column->addWidget(status);
        host(std::move(views));
    }

    // Opened with a click; the menu as it shows.
    QMenu* open()
    {
        QTest::mouseClick(menu, Qt::LeftButton);
        // A function that returns a value cannot use ASSERT_TRUE, so a menu that does not open is
        // recorded as a failure and the test goes on.
        EXPECT_TRUE(handleEventsUntil([&] { return menu->contents()->isVisible(); }));
        return menu->contents();
    }

    void close()
    {
        // Waits until the menu is really hidden, so that the next open() cannot take the old,
        // still visible menu for its own result.
        menu->contents()->close();
        EXPECT_TRUE(handleEventsUntil([&] { return !menu->contents()->isVisible(); }));
    }

    // Runs events until the model has no job left. A failed job ends in the same way as an
    // answered one, so callers check the outcome themselves.
    bool translationEnds()
    {
        return handleEventsUntil([&] { return !model->translating(); });
    }

    // Gives both views the entry as the model now holds it. Tests call it after a job has saved a
    // translation or after seeding again.
    void refresh(const BrevitorKit::UUID& id)
    {
        menu->setEntry(current(id));
        status->setEntry(current(id));
    }

    // A language code such as "fr"; no value means the original text.
    std::optional<std::string> language;
    int writes = 0;
    TranslateMenu* menu = nullptr;
    TranslationStatus* status = nullptr;
};

// Starts from a recording entry and replaces the three fields the menu depends on. An empty
// transcript differs from none: the menu offers "Transcript" for the first and leaves it out for
// the second.
HistoryEntry entryWithSummary(std::string summary, std::optional<std::string> transcript,
    std::vector<BrevitorKit::SavedTranslation> translations = {})
{
    auto entry = recordingEntry();
    entry.summary = std::move(summary);
    entry.transcript = std::move(transcript);
    entry.translations = std::move(translations);
    return entry;
}

} // namespace

// With nothing saved there is no "Show in" section, so the menu has 36 items: one section title
// and 35 languages. What the entry has decides the items inside each language's submenu, and an
// entry with neither text still lists the languages, with empty submenus.
TEST_F(TranslateMenuTest, WithoutTranslationsTheMenuOffersTheThirtyFiveLanguagesForWhatTheEntryHas)
{
    const struct {
        const char* name;
        HistoryEntry entry;
        QStringList items;
    } cases[] = {
        {"both", entryWithSummary("A summary.", "[0:00] Hi."), {"Summary", "Transcript"}},
        {"unfinished recording", entryWithSummary("", "[0:00] Hi."), {"Transcript"}},
        {"empty transcript", entryWithSummary("A summary.", ""), {"Summary", "Transcript"}},
        {"neither", entryWithSummary("", std::nullopt), {}},
    };
    for (const auto& example : cases) {
        language.reset();
        show(example.entry);
        EXPECT_EQ(menu->text(), "Translate");
        EXPECT_EQ(accessibleName(menu), "Translate");
        auto* shown = open();
        const auto items = described(shown);
        // Stops here on a wrong count, because the loop below reads the items by position.
        ASSERT_EQ(items.size(), 36) << example.name;
        EXPECT_EQ(items[0], "# Translate into");
        const auto& all = TranslationLanguage::all();
        for (std::size_t index = 0; index < all.size(); ++index) {
            const QString name = QString::fromStdString(all[index].name);
            EXPECT_EQ(items[int(index) + 1], name);
            // described() dereferences its menu, so a missing submenu has to stop the test first.
            ASSERT_NE(submenu(shown, name), nullptr);
            EXPECT_EQ(described(submenu(shown, name)), example.items) << example.name << " " << all[index].code;
        }
        close();
    }
}

TEST_F(TranslateMenuTest, SavedTranslationsAreShownInTheirLanguagesAndMarkedDone)
{
    // Three kinds of saved translation: French has a summary alone, Japanese has both texts, and
    // "xx" is a code outside the language list, which must not appear in the menu.
    const auto entry = entryWithSummary("A summary.", "[0:00] Hi.",
        {{"fr", "Un résumé.", std::nullopt}, {"xx", "Unknown.", "[0:00] ?"}, {"ja", "要約。", "[0:00] やあ。"}});
    language = "fr";
    show(entry);
    EXPECT_EQ(menu->text(), "French");
    auto* shown = open();
    QStringList head = described(shown).mid(0, 5);
    EXPECT_EQ(head, QStringList({"# Show in", "Original", "French [x]", "Japanese", "# Translate into"}));
    // A finished part is disabled, so it cannot be started again from here. The French transcript
    // has not been translated and stays enabled.
    EXPECT_EQ(described(submenu(shown, "French")), QStringList({"Summary \u00B7 done (off)", "Transcript"}));
    EXPECT_EQ(described(submenu(shown, "Japanese")),
        QStringList({"Summary \u00B7 done (off)", "Transcript \u00B7 done (off)"}));
    EXPECT_EQ(described(submenu(shown, "German")), QStringList({"Summary", "Transcript"}));
    close();

    // Choosing the marked item again keeps it; another one moves the mark and the title.
    const auto choose = [&](const QString& title) {
        // Titles are compared without the marks that described() adds, so "French" also finds the
        // checked item. trigger() sends no mouse or key event to the menu, so close() puts it away
        // afterwards.
        auto* opened = open();
        for (auto* action : opened->actions())
            if (action->text() == title) action->trigger();
        close();
    };
    choose("French");
    EXPECT_EQ(language, "fr");
    choose("Japanese");
    EXPECT_EQ(language, "ja");
    EXPECT_EQ(menu->text(), "Japanese");
    EXPECT_EQ(accessibleName(menu), "Japanese");
    // mid(1, 3) leaves out the "# Show in" title and takes the original and the two known
    // languages.
    EXPECT_EQ(described(open()).mid(1, 3), QStringList({"Original", "French", "Japanese [x]"}));
    close();
    choose("Original");
    EXPECT_EQ(language, std::nullopt);
    EXPECT_EQ(menu->text(), "Translate");
    EXPECT_EQ(described(open()).mid(1, 3), QStringList({"Original [x]", "French", "Japanese"}));
    close();

    // A code the list does not know names nothing and marks nothing.
    language = "xx";
    // The variable was set behind the menu's back, so the menu has to be told. Its title now reads
    // the same as for the original text; the missing mark on "Original" is what tells the two
    // states apart.
    menu->languageChanged();
    EXPECT_EQ(menu->text(), "Translate");
    EXPECT_EQ(described(open()).mid(1, 3), QStringList({"Original", "French", "Japanese"}));
    close();
}

TEST_F(TranslateMenuTest, TheKeyboardAloneStartsATranslationWhichShowsAndEndsDone)
{
    const auto entry = entryWithSummary("A summary.", "[0:00] Hi.");
    show(entry);
    menu->setFocus();
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(handleEventsUntil([&] { return menu->contents()->isVisible(); }));
    QTest::keyClick(menu->contents(), Qt::Key_Escape);
    ASSERT_TRUE(handleEventsUntil([&] { return !menu->contents()->isVisible(); }));
    // Opening the menu and leaving it with Escape must not touch the language.
    EXPECT_EQ(writes, 0);

    QTest::keyClick(menu, Qt::Key_Space);
    ASSERT_TRUE(handleEventsUntil([&] { return menu->contents()->isVisible(); }));
    // The section title cannot be selected, so the first Down lands on the first language and
    // sixteen steps reach the sixteenth.
    auto* shown = menu->contents();
    // Japanese is the sixteenth language.
    for (int step = 0; step < 16; ++step)
        QTest::keyClick(shown, Qt::Key_Down);
    ASSERT_NE(shown->activeAction(), nullptr);
    ASSERT_EQ(shown->activeAction()->text(), "Japanese");
    QTest::keyClick(shown, Qt::Key_Right);
    auto* japanese = shown->activeAction()->menu();
    // The submenu has to be visible and have an active item before Return is sent, since Return
    // acts on that item.
    ASSERT_TRUE(handleEventsUntil([&] { return japanese->isVisible() && japanese->activeAction(); }));
    EXPECT_EQ(japanese->activeAction()->text(), "Summary");
    QTest::keyClick(japanese, Qt::Key_Return);

    // The shown language changes at once, the menu waits, and the status follows the job.
    EXPECT_EQ(language, "ja");
    EXPECT_EQ(menu->text(), "Japanese");
    // The service has the call but no answer yet, which holds the job in its running state for the
    // checks that follow.
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(extras->calls()[0].into, "ja");
    EXPECT_FALSE(menu->isEnabled());
    ASSERT_TRUE(status->isVisible());
    EXPECT_EQ(status->text()->text(), "Translating the summary into Japanese\u2026");
    EXPECT_TRUE(status->busy()->isVisible());
    // A summary is translated in one piece, so there is no count to show: the busy indicator
    // stands in for the progress bar. A transcript job does the reverse.
    EXPECT_FALSE(status->progressBar()->isVisible());
    EXPECT_EQ(accessibleName(status->busy()), status->text()->text());
    EXPECT_EQ(textColour(status->text()), Brand::secondaryText(status->palette()));

    extras->answer(0, TranslatedText {"要約。"});
    ASSERT_TRUE(translationEnds());
    EXPECT_FALSE(status->isVisible());
    EXPECT_TRUE(menu->isEnabled());
    // The views take the updated entry here; its new Japanese summary is what brings up the "Show
    // in" section and the "done" mark.
    refresh(entry.id);
    auto* opened = open();
    EXPECT_EQ(described(opened).mid(0, 4), QStringList({"# Show in", "Original", "Japanese [x]", "# Translate into"}));
    EXPECT_EQ(described(submenu(opened, "Japanese")), QStringList({"Summary \u00B7 done (off)", "Transcript"}));
    close();
}

TEST_F(TranslateMenuTest, ATranscriptJobCountsItsPartsAgainstATotalOfAtLeastOne)
{
    // Two parts: ten minutes apart.
    const auto entry = entryWithSummary("A summary.", "[0:00] Speaker 1: One.\n\n[10:00] Speaker 1: Two.");
    show(entry);
    model->translateTranscript(entry.id, "de");
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(handleEventsUntil([&] { return status->isVisible(); }));
    // The count is of parts finished, not parts started: it stays at 0 while the first call waits
    // and moves to 1 once that call is answered.
    EXPECT_EQ(status->text()->text(), "Translating the transcript into German\u2026 0 of 2");
    EXPECT_EQ(status->progressBar()->maximum(), 2);
    EXPECT_EQ(status->progressBar()->value(), 0);
    EXPECT_LE(status->progressBar()->width(), 260);
    EXPECT_FALSE(status->busy()->isVisible());
    EXPECT_EQ(accessibleName(status->progressBar()), status->text()->text());
    extras->answer(0, TranslatedParagraphs {{"[0:00] Speaker 1: Eins."}});
    ASSERT_TRUE(handleEventsUntil(
        [&] { return status->text()->text() == "Translating the transcript into German\u2026 1 of 2"; }));
    EXPECT_EQ(status->progressBar()->value(), 1);
    extras->answer(1, TranslatedParagraphs {{"[10:00] Speaker 1: Zwei."}});
    ASSERT_TRUE(translationEnds());

    // An empty transcript has no parts: the text counts 0 of 0 over an empty bar of 1, and an
    // unknown code is named as it is, "%2" and all.
    const auto empty = entryWithSummary("", "");
    seed({empty});
    // Both views stay on the first entry, so the job started next belongs to an entry they do not
    // show.
    refresh(entry.id);
    // An empty transcript has no parts whose answers could keep the job waiting. Holding the
    // store's entry operation before the start keeps the job running while the checks below are
    // made.
    store->hold(Operation::entry);
    model->translateTranscript(empty.id, "x%2");
    ASSERT_TRUE(handleEventsUntil([&] { return model->translating().has_value(); }));
    // Built while the job is already running, so it has to pick up the state at construction. The
    // widget cannot be copied; this form constructs it in place.
    auto emptyStatus = TranslationStatus(*model, current(empty.id));
    EXPECT_EQ(emptyStatus.text()->text(), "Translating the transcript into x%2\u2026 0 of 0");
    // A QProgressBar with a range of 0 to 0 turns into a moving busy bar. A maximum of 1 keeps it
    // a still, empty one.
    EXPECT_EQ(emptyStatus.progressBar()->maximum(), 1);
    EXPECT_EQ(emptyStatus.progressBar()->value(), 0);
    EXPECT_FALSE(status->isVisible()) << "another entry's job shows nothing here";
    EXPECT_FALSE(menu->isEnabled()) << "any job disables every menu";
    // The job has to end before the test does, so once its call has arrived the hold is lifted and
    // that call is let go.
    ASSERT_TRUE(store->waitForCalls(Operation::entry, 1));
    store->pass(Operation::entry);
    store->release(store->callsOf(Operation::entry).back());
    ASSERT_TRUE(translationEnds());
}

TEST_F(TranslateMenuTest, AFailureShowsWithItsEntryUntilAnyTranslationStarts)
{
    const auto other = entryWithSummary("Other.", std::nullopt);
    // Seeded as well because the second job of this test runs on it, while the views show the
    // entry below.
    seed({other});
    const auto entry = entryWithSummary("A summary.", "[0:00] Hi.");
    show(entry);
    model->translateSummary(entry.id, "fr");
    ASSERT_TRUE(waitForCalls(1));
    const auto failure = LLMError::transport("offline");
    extras->fail(0, failure);
    ASSERT_TRUE(translationEnds());
    // The expected message is made from the same error that the service reports, so the test does
    // not depend on its wording.
    const auto message = QString::fromStdString(BrevitorKit::UserMessage::text(std::make_exception_ptr(failure)));
    ASSERT_TRUE(status->isVisible());
    EXPECT_TRUE(status->problemLabel()->isVisible());
    EXPECT_FALSE(status->text()->isVisible());
    EXPECT_EQ(status->problemLabel()->message(), message);
    EXPECT_EQ(accessibleName(status->problemLabel()->text()), message);
    EXPECT_EQ(textColour(status->problemLabel()->text()), Brand::warning(status->palette()));
    // The label has to recolour itself when the palette changes while it is showing.
    window->setPalette(darkPalette());
    EXPECT_EQ(textColour(status->problemLabel()->text()), Brand::warning(darkPalette()));
    // The failed item keeps its plain title and stays enabled.
    EXPECT_EQ(described(submenu(open(), "French")), QStringList({"Summary", "Transcript"}));
    close();

    // A translation of another entry clears it.
    model->translateSummary(other.id, "de");
    // Calls are counted over the whole test: the failed one was the first, so this one is the
    // second, with index 1.
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_FALSE(status->isVisible());
    extras->answer(1, TranslatedText {"Andere."});
    ASSERT_TRUE(translationEnds());
    // The old failure must not come back when the other entry's job is done.
    EXPECT_FALSE(status->isVisible());
}
