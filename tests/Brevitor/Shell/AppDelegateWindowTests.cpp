// The delegate as the user meets it on a real X server: Ctrl+Q and closing the window go
// through the quit path, the alert answered with the keyboard; a second launch brings the
// window back; screenshots of both alerts over the window.
#include "AppDelegateFixture.h"

#include "Brevitor/Platform/SingleInstance/SingleInstance.h"

#include "../Screenshots.h"
#include "support/PrivateBus.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <future>

using namespace Brevitor;
using namespace Brevitor::Testing;

namespace {

QAbstractButton* alertButton(QMessageBox& alert, const QString& text)
{
    for (auto* candidate : alert.buttons())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

// Waits, inside the alert's own event loop, for the modal alert to be on screen and hands it to
// `answer`, which must close it. The wait goes with `owner` at the latest.
void whenAlertShows(QObject& owner, std::function<void(QMessageBox& alert)> answer)
{
    auto* poll = new QTimer(&owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer)] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert || !alert->isVisible() || !QTest::qWaitForWindowExposed(alert, 0)) return;
        poll->stop();
        poll->deleteLater();
        answer(*alert);
    });
    poll->start();
}

class AppDelegateWindowTest : public AppDelegateTest {
protected:
    void SetUp() override
    {
        AppDelegateTest::SetUp();
        delegate->confirmQuit = standardConfirmation;
        window.setWindowTitle(QStringLiteral("Glanceway"));
        window.resize(720, 560);
        delegate->watchWindow(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
};

} // namespace

TEST_F(AppDelegateWindowTest, CtrlQGoesThroughThePathAndTheAlertIsAnsweredWithTheKeyboard)
{
    probe->setPhase(Phase::recording);
    QString asked;
    whenAlertShows(window, [&](QMessageBox& alert) {
        asked = alert.text();
        EXPECT_EQ(alert.parentWidget(), &window);
        // Return is the default: keep recording.
        QTest::keyClick(&alert, Qt::Key_Return);
    });
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, QStringLiteral("Quit and lose this recording?"));
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(delegate->isQuitDeferred());
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_TRUE(window.isVisible());
    // Back in the window (no window manager here hands it the focus again).
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The second button, reached with the keyboard: the quit waits for the preparation.
    whenAlertShows(window, [&](QMessageBox& alert) {
        auto* quit = alertButton(alert, QStringLiteral("Quit"));
        ASSERT_TRUE(quit);
        quit->setFocus();
        QTest::keyClick(quit, Qt::Key_Space);
    });
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(delegate->isQuitDeferred());
    ASSERT_TRUE(handleEventsUntil([&] { return terminations == 1; }));
    EXPECT_EQ(model->notice(), Notice::failed("Glanceway quit while recording."));
}

TEST_F(AppDelegateWindowTest, QuitAlertScreenshotsOverTheWindowAndTheFirstButtonKeepsItOpen)
{
    struct Case {
        Phase phase;
        QString title;
        QString stays;
    };
    const std::vector<Case> cases {
        {Phase::recording, QStringLiteral("Quit and lose this recording?"), QStringLiteral("Keep Recording")},
        {Phase::finishing, QStringLiteral("Quit before the summary is ready?"), QStringLiteral("Wait")},
    };
    for (const auto& look : looks()) {
        PaletteForTest palette(look.palette);
        for (const auto& [phase, title, stays] : cases) {
            probe->setPhase(phase);
            QString asked;
            whenAlertShows(window, [&, phase = phase, stays = stays](QMessageBox& alert) {
                asked = alert.text();
                EXPECT_TRUE(alertButton(alert, stays));
                EXPECT_TRUE(saveScreenshot(alert,
                    QStringLiteral("quit-confirmation-") + QString::fromUtf8(phaseName(phase).data()) + QLatin1Char('-')
                        + look.name));
                QTest::keyClick(&alert, Qt::Key_Return);
            });
            // Closing the window asks as quitting does.
            EXPECT_FALSE(window.close());
            EXPECT_EQ(asked, title);
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(terminations, 0);
        }
    }
}

TEST_F(AppDelegateWindowTest, ASecondLaunchBringsTheWindowBack)
{
    if (const auto why = PrivateBus::unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    PrivateBus bus(folder);
    ASSERT_TRUE(bus.isRunning());
    SingleInstance first(bus.connect(QStringLiteral("first")));
    ASSERT_EQ(first.role(), SingleInstance::Role::first);
    delegate->applicationDidFinishLaunching(first.provider());
    EXPECT_EQ(delegate->services(), first.provider());

    SingleInstance second(bus.connect(QStringLiteral("second")));
    const auto launch = [&](std::vector<std::string> arguments) {
        auto running = std::async(std::launch::async, [&] { return second.handOver(arguments, "/home/me", stderr); });
        EXPECT_TRUE(
            handleEventsUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return running.get();
    };

    // Another window in front: a bare second launch raises and activates ours.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(launch({}), 0);
    EXPECT_TRUE(handleEventsUntil([&] { return QApplication::activeWindow() == &window; }));

    // No window of ours visible: the state brings the main window back.
    other.hide();
    window.hide();
    EXPECT_EQ(launch({}), 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(windowOpenings, 0);
}
