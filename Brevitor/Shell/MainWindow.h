#pragma once

#include "Brevitor/Shell/AppState.h"
#include "Brevitor/Shell/TestHost.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

class QAction;
class QListWidget;
class QSplitter;
class QStackedWidget;

namespace Brevitor {

class FeedbackPresenter;

// The main window, titled "Glanceway", over the application state. Until the user has agreed
// to how recordings are processed it shows only the welcome screen (never under the test host);
// then, in the same window, the sidebar of sections (Summarize, History, Settings) and the
// chosen section beside it. It puts itself in the state's record window; over it come the
// history alert while the state raises it and the feedback sheet while feedback presents it.
//
// Its menu bar holds the application's commands: Glanceway (About, Check for Updates…, Settings…
// with Ctrl+,, Quit Glanceway with Ctrl+Q), File (the record item with Shift+Ctrl+R, History with
// Shift+Ctrl+Y) and Help (the website, Send Feedback…, Contact Support…). Linux has no menu-bar
// item here (no system tray is used), so neither its icon nor its menu exist.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize {720, 560};
    // The window's least size, unless its content needs more.
    static constexpr QSize leastSize {680, 500};
    static constexpr int sidebarLeast = 170;
    static constexpr int sidebarIdeal = 190;
    static constexpr int sidebarMost = 240;

    static inline const QString historyAlertTitle = QStringLiteral("History Can't Be Opened");
    static inline const QString historyAlertMessage
        = QStringLiteral("Glanceway can't open its history, so new summaries won't be kept after you quit.");

    explicit MainWindow(AppState& state, bool testHost = TestHost::isRunning(), QWidget* parent = nullptr);
    ~MainWindow() override;

    AppState& state() const { return state_; }
    bool showsWelcome() const;

    // The split view's parts, once the welcome has gone.
    QListWidget* sidebar() const { return sidebar_; }
    // The section on show.
    QWidget* detail() const;
    // The history alert while it is up.
    QMessageBox* historyAlert() const { return historyAlert_; }

    // The menu commands, by their texts ("Settings…", "History", ...); the record item by
    // recordAction().
    QAction* action(const QString& text) const;
    QAction* recordAction() const { return record_; }

    // Puts `quit` in the place of the menu's own "Quit Glanceway", which goes.
    void useQuitAction(QAction* quit);

    // "Show Recording" while recording or paused, else "Summarize What's Playing…".
    static QString recordItemText(Phase phase);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showContent();
    void fitContent();
    QWidget* makeSplitView();
    void showSection();
    void followHistoryAlert();
    void buildMenus();
    void summarizeWhatsPlaying();

    AppState& state_;
    const bool testHost_;
    QListWidget* sidebar_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QWidget* summarize_ = nullptr;
    QPointer<QWidget> section_;
    MainSection shown_ = MainSection::summarize;
    QPointer<QMessageBox> historyAlert_;
    FeedbackPresenter* feedback_ = nullptr;
    QAction* record_ = nullptr;
    std::vector<QAction*> actions_;
};

} // namespace Brevitor
