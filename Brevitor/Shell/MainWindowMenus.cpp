// The main window's menu bar: the application's commands, Ctrl standing for the command key.
#include "Brevitor/Shell/MainWindow.h"

#include "Brevitor/Platform/Desktop/Desktop.h"
#include "Brevitor/Shell/AboutPanel.h"
#include "Brevitor/Shell/Support.h"
#include "Brevitor/Shell/WebLinks.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace Brevitor {

namespace {

bool recordingOrPaused(Phase phase) { return phase == Phase::recording || phase == Phase::paused; }

} // namespace

QString MainWindow::recordItemText(Phase phase)
{
    return recordingOrPaused(phase) ? QStringLiteral("Show Recording") : QStringLiteral("Summarize What's Playing…");
}

QAction* MainWindow::action(const QString& text) const
{
    for (auto* action : actions_)
        if (action->text() == text) return action;
    return nullptr;
}

void MainWindow::useQuitAction(QAction* quit)
{
    QAction* own = action(QStringLiteral("Quit Glanceway"));
    if (!quit || !own || quit == own) return;
    for (auto* menu : menuBar()->findChildren<QMenu*>())
        if (menu->actions().contains(own)) menu->insertAction(own, quit);
    std::replace(actions_.begin(), actions_.end(), own, quit);
    delete own;
}

void MainWindow::buildMenus()
{
    const auto add = [this](QMenu* menu, const QString& text, const QKeySequence& keys, auto&& triggered) {
        auto* action = menu->addAction(text);
        action->setMenuRole(QAction::NoRole);
        if (!keys.isEmpty()) action->setShortcut(keys);
        connect(action, &QAction::triggered, this, std::forward<decltype(triggered)>(triggered));
        actions_.push_back(action);
        return action;
    };

    auto* application = menuBar()->addMenu(QStringLiteral("Glanceway"));
    add(application, QStringLiteral("About Glanceway"), {}, [this] { AboutPanel::show(this); });
    // The package manager updates Glanceway: there is never an updater to ask.
    add(application, QStringLiteral("Check for Updates…"), {}, [this] {
        state_.updates().checkForUpdates();
    })->setEnabled(state_.updates().hasController());
    application->addSeparator();
    add(application, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
        [this] { state_.show(MainSection::settings); });
    application->addSeparator();
    add(application, QStringLiteral("Quit Glanceway"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (state_.requestQuit) state_.requestQuit();
    });

    auto* file = menuBar()->addMenu(QStringLiteral("File"));
    // Never disabled: while a summary is written it only brings the window forward.
    record_ = add(file, recordItemText(state_.record().phase()), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R),
        [this] { summarizeWhatsPlaying(); });
    connect(&state_.record(), &RecordModel::phaseChanged, this,
        [this] { record_->setText(recordItemText(state_.record().phase())); });
    add(file, QStringLiteral("History"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Y),
        [this] { state_.show(MainSection::history); });

    auto* help = menuBar()->addMenu(QStringLiteral("Help"));
    add(help, QStringLiteral("Glanceway Website"), {}, [] { WebLinks::open(WebLinks::website()); });
    add(help, QStringLiteral("Send Feedback…"), {}, [this] {
        state_.showRecordWindow();
        state_.feedback().open(0);
    });
    add(help, QStringLiteral("Contact Support…"), {}, [] {
        Support::email(QStringLiteral("Glanceway"), [](const QUrl& mail) { return desktop().openAddress(mail); });
    });
}

// Brings Glanceway forward with its window (made anew when it is gone), which shows the
// recording while one runs; on X11 activating the application is activating that window.
void MainWindow::summarizeWhatsPlaying()
{
    if (const auto& open = state_.openRecordWindow()) open();
    state_.showRecordWindow();
}

} // namespace Brevitor
