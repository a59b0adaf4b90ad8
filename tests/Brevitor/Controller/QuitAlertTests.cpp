// The alert that asks before quitting would lose work, as the user meets it.
#include "Brevitor/Controller/QuitPrompt.h"

#include "support/EventWait.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Brevitor;

namespace {

// Makes the folder before naming the file in it: mkpath creates missing parents and accepts a
// folder that is already there, while saving a picture would not create one.
QString alertScreenshotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(BREVITOR_SCREENSHOTS_DIR));
    return QStringLiteral(BREVITOR_SCREENSHOTS_DIR "/") + name + QStringLiteral(".png");
}

// Matches the whole text of a button, and gives null when none has it, so callers check the result
// before using it.
QAbstractButton* button(QMessageBox& alert, const QString& text)
{
    for (auto* candidate : alert.buttons())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

} // namespace

TEST(QuitAlert, AsksWithTheTextsAndKeepsGoingUnlessQuitIsChosen)
{
    // The prompt is dereferenced without a check, so both phases must have one.
    for (const auto phase : {Phase::recording, Phase::finishing}) {
        const auto prompt = *QuitPrompt::forPhase(phase);
        const auto alert = prompt.makeAlert();
        EXPECT_EQ(alert->icon(), QMessageBox::Warning);
        EXPECT_EQ(alert->text().toStdString(), prompt.title);
        EXPECT_EQ(alert->informativeText().toStdString(), prompt.text);
        ASSERT_EQ(alert->buttons().size(), 2);
        auto* stay = button(*alert, QString::fromStdString(prompt.keepGoing));
        auto* quit = button(*alert, QStringLiteral("Quit"));
        ASSERT_TRUE(stay && quit);
        // Return goes to the default button and Escape to the escape button, so both have to be
        // the one that stays.
        EXPECT_EQ(alert->defaultButton(), stay);
        EXPECT_EQ(alert->escapeButton(), stay);
        EXPECT_EQ(alert->buttonRole(stay), QMessageBox::RejectRole);
        EXPECT_EQ(alert->buttonRole(quit), QMessageBox::DestructiveRole);

        alert->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.get()));
        EXPECT_TRUE(alert->grab().save(
            alertScreenshotPath(QStringLiteral("quit-alert-") + QString::fromUtf8(phaseName(phase).data()))));

        // Escape, or Return on the default button, keeps the application running.
        EXPECT_FALSE(QuitPrompt::choseQuit(*alert));
        QTest::keyClick(alert.get(), Qt::Key_Escape);
        ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return !alert->isVisible(); }));
        EXPECT_FALSE(QuitPrompt::choseQuit(*alert));
        // The same alert is shown again after each answer, so choseQuit has to follow the latest
        // one.
        alert->show();
        QTest::keyClick(alert.get(), Qt::Key_Return);
        ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return !alert->isVisible(); }));
        EXPECT_FALSE(QuitPrompt::choseQuit(*alert));

        // Quit comes last and by a click, since neither key leads to it. Only now may the answer
        // turn to true.
        alert->show();
        quit->click();
        ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return !alert->isVisible(); }));
        EXPECT_TRUE(QuitPrompt::choseQuit(*alert));
    }
}
