/*
 * Makes a save fail by choosing a folder as its target, then presents the failure as a modal alert
 * and dismisses it. The exporter holds the error between the two steps: saving sets it, presenting
 * reads it, and closing the alert clears it. Each further alert therefore needs another failed
 * save first.
 */
#include "Brevitor/History/HistoryExport.h"

#include "Brevitor/Screenshots.h"
#include "support/DialogFocus.h"
#include "support/EventWait.h"
#include "support/HistoryFixtures.h"
#include "support/TemporaryFolder.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Brevitor;
using Brevitor::Testing::activateDialog;
using Brevitor::Testing::handleEventsUntil;
using BrevitorKit::Testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// A failed save: the chosen file is a folder, named like markup to show that the alert is plain
// text.
class SaveFailureAlert : public ::testing::Test {
protected:
    SaveFailureAlert()
    {
        // Must come before the save: the folder standing at the chosen path is what makes it fail.
        fs::create_directory(chosen);
        page.entry = BrevitorKit::Testing::minimalEntry();
        // Leaves an error behind, so every test starts with something to present.
        exporter.saveSummary(page, SummaryExport::Format::text);
        window.resize(640, 420);
        window.show();
    }

    // Null when there is no alert or it has no label of that object name, so check the result
    // before using it.
    QLabel* label(const char* name) const
    {
        return alert ? alert->findChild<QLabel*>(QString::fromUtf8(name)) : nullptr;
    }
    QPushButton* ok() const { return alert ? alert->findChild<QPushButton*>() : nullptr; }

    // A failed ASSERT returns only from here, and the calling test goes on.
    void present()
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        alert = exporter.presentSaveError(&window);
        ASSERT_TRUE(alert);
        ASSERT_TRUE(activateDialog(alert.data()));
    }

    TemporaryFolder folder;
    // Built from the folder above, so it has to stay declared after it.
    fs::path chosen = folder / "<b>Plan<b>.txt";
    // The first argument answers with the chosen path instead of asking the user, and reads it
    // anew at each save. The fixed locale and time zone keep the dates the same on every machine.
    HistoryExport exporter {[this](const QString&, const QString&) { return chosen; }, HistoryDates {"en_US", "UTC"}};
    HistoryExport::Page page;
    QWidget window;
    // Turns null when the dialog is destroyed, which is how the tests see that a dismissed alert
    // is really gone.
    QPointer<QDialog> alert;
};

const QString expectedError
    = QStringLiteral("\u201c<b>Plan<b>.txt\u201d wasn't saved. Filename refers to a directory.");

} // namespace

TEST_F(SaveFailureAlert, NamesTheFileAndTheReasonInPlainText)
{
    present();
    EXPECT_EQ(alert->windowTitle(), "Couldn't Save the File");
    EXPECT_EQ(alert->accessibleName(), "Couldn't Save the File");
    EXPECT_EQ(alert->accessibleDescription(), expectedError);
    ASSERT_TRUE(label("title") && label("message"));
    EXPECT_EQ(label("title")->text(), "Couldn't Save the File");
    EXPECT_EQ(label("message")->text(), expectedError);
    // By default a QLabel guesses the format and could take the <b> for markup. Its text() returns
    // the raw string either way, so the format is checked too.
    EXPECT_EQ(label("message")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(alert->isModal());
    // One button, focused and pressed by Return.
    EXPECT_EQ(alert->findChildren<QPushButton*>().size(), 1);
    ASSERT_TRUE(ok());
    EXPECT_EQ(ok()->text(), "OK");
    EXPECT_EQ(ok()->accessibleName(), "OK");
    EXPECT_TRUE(ok()->isDefault());
    EXPECT_TRUE(ok()->hasFocus());
}

TEST_F(SaveFailureAlert, ReturnOrEscapeDismissesItAndClearsTheError)
{
    for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        // The first round uses the error from the constructor. Dismissing the alert cleared it, so
        // the second round has to fail again.
        if (!exporter.saveError()) exporter.saveSummary(page, SummaryExport::Format::text);
        ASSERT_TRUE(exporter.saveError());
        present();
        QTest::keyClick(alert.data(), key);
        EXPECT_TRUE(handleEventsUntil([&] { return alert.isNull(); })) << key;
        EXPECT_EQ(exporter.saveError(), std::nullopt) << key;
    }
    EXPECT_EQ(exporter.presentSaveError(&window), nullptr);
}

TEST_F(SaveFailureAlert, Screenshots)
{
    for (const auto& look : Brevitor::Testing::looks()) {
        // The palette belongs to the whole application, so it is kept here and put back before the
        // next look.
        const QPalette palette = QApplication::palette();
        QApplication::setPalette(look.palette);
        present();
        alert->adjustSize();
        EXPECT_TRUE(Brevitor::Testing::saveScreenshot(*alert, QStringLiteral("save-failure-") + look.name));
        alert->reject();
        EXPECT_TRUE(handleEventsUntil([&] { return alert.isNull(); }));
        QApplication::setPalette(palette);
        // Rejecting the alert cleared the error, and the next look needs one to present.
        exporter.saveSummary(page, SummaryExport::Format::text);
    }
}
