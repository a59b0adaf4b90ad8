#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

// After Qt's own headers, which moc needs to have read first.
#include "Brevitor/Record/ViewClock.h"

#include <functional>
#include <optional>

namespace Brevitor {

class RecordModel;
class RecordingPill;

// The owner of the floating recording pill, made once by the application state and kept for
// the life of the process. The panel is a frameless top-level tool window that stays on top,
// never takes the keyboard focus and never activates the application when clicked; it is
// built on the first show() and from then on only hidden and shown, never closed. Once mapped
// it asks the window manager (as EWMH client messages) to keep it above other windows, on every
// desktop and out of the taskbar and pager. Where a compositing manager runs it is translucent;
// elsewhere it is cut to the pill's rounded outline.
//
// Placement, in Qt's screen coordinates (y down): the screen under the pointer, else the primary
// screen, else no move; centred across that screen's available area with its top edge 6 below
// the area's top. `top` is the top edge that resizing keeps (a resize that moved it by more
// than 0.5 is corrected), and a drag of the pill by its background sets a new one. GUI thread
// only.
class RecordingPillController : public QObject {
public:
    static constexpr int gap = 6;

    // Where the screens are; tests give their own, so the rules run as tables.
    struct Screens {
        // The pointer's position.
        std::function<QPoint()> pointer;
        // The available area of the screen whose geometry holds the point; none when none does.
        std::function<std::optional<QRect>(QPoint)> availableAt;
        // The primary screen's available area; none without a screen.
        std::function<std::optional<QRect>()> primary;
    };
    // The screens of the running application.
    static Screens systemScreens();

    struct Seams {
        Screens screens = systemScreens();
        ViewClock clock;
        // None: whether a compositing manager runs on the X server.
        std::optional<bool> composited;
    };

    RecordingPillController(RecordModel& model, std::function<void()> openWindow);
    RecordingPillController(RecordModel& model, std::function<void()> openWindow, Seams seams);
    ~RecordingPillController() override;
    RecordingPillController(const RecordingPillController&) = delete;
    RecordingPillController& operator=(const RecordingPillController&) = delete;

    // --- Fields, in order --------------------------------------------------------------------

    // None until the first show(), then kept.
    QWidget* panel() const { return panel_; }
    RecordModel& model() const { return model_; }
    const std::function<void()>& openWindow() const { return openWindow_; }
    // The top edge that resizing keeps; none until the panel is first placed or moved.
    std::optional<double> top() const { return top_; }

    // The pill inside the panel; none before the first show().
    RecordingPill* pill() const { return pill_; }

    // Builds the panel the first time; then places it and brings it to the front without
    // activating anything.
    void show();

    // Where the panel of that size goes, by the rules above; none: no screen, no move.
    static std::optional<QPoint> placement(const Screens& screens, QSize panel);

    // Whether a compositing manager owns the X server's _NET_WM_CM_S selection of the screen.
    static bool compositingManagerRuns();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePanel();
    void position(QWidget& panel);
    void keepTop();
    // The window manager hints: as properties before the panel is mapped, as requests after.
    void applyHints(bool mapped);
    void applyOutline();

    QPointer<QWidget> panel_;
    RecordModel& model_;
    std::function<void()> openWindow_;
    std::optional<double> top_;

    Seams seams_;
    RecordingPill* pill_ = nullptr;
    bool translucent_ = false;
    // Where the drag of the background began, from the panel's top left.
    std::optional<QPoint> dragFrom_;
};

} // namespace Brevitor
