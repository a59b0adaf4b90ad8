/*
 * Puts the pill in a frameless top-level window, places it, lets it be dragged, and tells an X11
 * window manager how to treat it. show() drives the rest: it builds the panel on first use,
 * positions it, sets hints on the unmapped window, maps it, then repeats the hints as requests.
 * Afterwards the panel's own events return through the event filter, where moves record the top
 * edge and resizes restore it. Whether the panel is translucent or masked is settled once, at
 * building, and the outline code relies on that choice.
 */
#include "Brevitor/Record/RecordingPillController.h"

#include "Brevitor/Record/RecordingPill.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Brevitor {

namespace {

// Null on any platform other than xcb, which callers must check for: the hints are then skipped
// and the compositing test answers false.
xcb_connection_t* connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's reply on every call. The 0 asks for the atom to be created if it does not
// exist, so XCB_ATOM_NONE comes back only when the request fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb replies are allocated with malloc and belong to the caller; free() also accepts the null
    // of a failed request.
    std::free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// An EWMH request about the window, sent to the root so that a running window manager acts on it.
void request(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::uint32_t a, std::uint32_t b = 0,
    std::uint32_t d = 0, std::uint32_t e = 0)
{
    // Zeroed first, so the fifth data word, which is not set below, goes out as 0.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = a;
    message.data.data32[1] = b;
    message.data.data32[2] = d;
    message.data.data32[3] = e;
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
}

} // namespace

RecordingPillController::Screens RecordingPillController::systemScreens()
{
    Screens screens;
    screens.pointer = [] { return QCursor::pos(); };
    screens.availableAt = [](QPoint point) -> std::optional<QRect> {
        if (auto* screen = QGuiApplication::screenAt(point)) return screen->availableGeometry();
        return std::nullopt;
    };
    screens.primary = []() -> std::optional<QRect> {
        if (auto* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
        return std::nullopt;
    };
    return screens;
}

RecordingPillController::RecordingPillController(RecordModel& model, std::function<void()> openWindow)
    : RecordingPillController(model, std::move(openWindow), Seams {})
{
}

RecordingPillController::RecordingPillController(RecordModel& model, std::function<void()> openWindow, Seams seams)
    : model_(model)
    , openWindow_(std::move(openWindow))
    , seams_(std::move(seams))
{
}

// The panel has no parent widget, so it is deleted here, and the pill goes with it as its child.
// The QPointer reads null if the panel is already gone, and deleting null does nothing.
RecordingPillController::~RecordingPillController() { delete panel_.data(); }

void RecordingPillController::show()
{
    if (!panel_) makePanel();
    // Runs on every show(), even when the panel is already visible, so a place chosen by dragging
    // lasts only until the next call.
    position(*panel_);
    // Must come before the panel is shown, since a window manager reads these properties as it
    // takes the window in.
    if (!panel_->isVisible()) applyHints(false);
    panel_->show();
    panel_->raise();
    applyHints(true);
}

void RecordingPillController::makePanel()
{
    auto* panel = new QWidget(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel->setObjectName(QStringLiteral("RecordingPill"));
    panel->setWindowTitle(QStringLiteral("Glanceway"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing the window must not delete it, because panel_ and pill_ are reused by later calls to
    // show().
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setFocusPolicy(Qt::NoFocus);
    // A value given in the seams wins; otherwise the X server is asked. The answer is kept for the
    // panel's life, so a compositing manager that starts or stops later changes nothing.
    translucent_ = seams_.composited.value_or(compositingManagerRuns());
    panel->setAttribute(Qt::WA_TranslucentBackground, translucent_);
    if (!translucent_) panel->setAutoFillBackground(false);
    panel_ = panel;

    // The view: open and close hold the controller weakly.
    const QPointer<RecordingPillController> self(this);
    pill_ = new RecordingPill(
        model_,
        [self] {
            if (self && self->openWindow_) self->openWindow_();
        },
        [self] {
            if (self && self->panel_) self->panel_->hide();
        },
        seams_.clock, panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel's size follows the size the view asks for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(pill_);
    // The outline is reapplied here as well as on Resize, since the pill's shape can change while
    // the panel's size stays the same.
    connect(pill_, &RecordingPill::layoutChanged, this, [this] {
        if (panel_) panel_->adjustSize();
        applyOutline();
    });
    panel->installEventFilter(this);
    panel->adjustSize();
    applyOutline();
}

std::optional<QPoint> RecordingPillController::placement(const Screens& screens, QSize panel)
{
    std::optional<QRect> area;
    if (screens.pointer && screens.availableAt) area = screens.availableAt(screens.pointer());
    // Reached when the pointer is on no screen, or when the seams leave out either pointer
    // function.
    if (!area && screens.primary) area = screens.primary();
    if (!area) return std::nullopt;
    // With an area starting at 0 and 1920 wide and a panel 400 wide, x is 960 - 200 = 760. An odd
    // difference gives a half, which lround takes away from zero: 760.5 becomes 761.
    const double x = (area->left() + (area->width()) * 0.5) - panel.width() * 0.5;
    return QPoint(int(std::lround(x)), area->top() + gap);
}

void RecordingPillController::position(QWidget& panel)
{
    const auto place = placement(seams_.screens, panel.size());
    if (!place) return;
    // Recorded directly because Qt holds back the Move event of a hidden widget until it is shown,
    // and a resize may need the value sooner.
    top_ = place->y();
    panel.move(*place);
}

void RecordingPillController::keepTop()
{
    if (!panel_ || !top_) return;
    const QRect frame = panel_->geometry();
    // Only the vertical position is corrected; the left edge stays where the resize left it. The
    // resulting Move event writes the same top back, so the two do not chase each other.
    if (std::abs(frame.top() - *top_) > 0.5) panel_->move(frame.left(), int(std::lround(*top_)));
}

bool RecordingPillController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != panel_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        keepTop();
        applyOutline();
        break;
    // Every move sets the top to keep, whether it came from a drag, from placement or from the
    // window manager.
    case QEvent::Move: top_ = panel_->geometry().top(); break;
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            // The offset of the pointer within the panel. Pressing at (800, 20) with the panel at
            // (760, 6) stores (40, 14); moving the pointer to (900, 120) then puts the panel at
            // (860, 106).
            dragFrom_ = press->globalPosition().toPoint() - panel_->pos();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (dragFrom_) {
            panel_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *dragFrom_);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (dragFrom_) {
            dragFrom_.reset();
            return true;
        }
        break;
    // A panel hidden in mid-drag may never get its release, and a leftover offset would make it
    // follow the pointer when shown again.
    case QEvent::Hide: dragFrom_.reset(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void RecordingPillController::applyOutline()
{
    if (!panel_ || !pill_ || translucent_) return;
    // Without a compositing manager the clear corners would show black: the window is cut to
    // what the pill draws.
    const QRegion outline = pill_->outline().translated(pill_->pos());
    if (outline.isEmpty())
        panel_->clearMask();
    else
        panel_->setMask(outline);
}

void RecordingPillController::applyHints(bool mapped)
{
    if (!panel_) return;
    auto* c = connection();
    if (!c) return;
    // winId() creates the native window if there is none yet, so the properties have something to
    // be set on before mapping.
    const auto window = xcb_window_t(panel_->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_STICKY"),
        atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    constexpr std::uint32_t allDesktops = 0xffffffffu;
    if (!mapped) {
        // Before mapping the window carries its hints itself: a window manager reads them when it
        // takes the window in (Qt adds its own state to these).
        const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t utility = atom(c, "_NET_WM_WINDOW_TYPE_UTILITY");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &utility);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, 4, states);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        // xcb buffers requests, so they are flushed to reach the server without waiting for later
        // traffic.
        xcb_flush(c);
        return;
    }
    // Mapped: a running window manager owns them, so they go to it as requests.
    constexpr std::uint32_t add = 1, fromApplication = 1;
    // One _NET_WM_STATE message carries at most two states, so the four go out in two messages.
    request(c, window, state, add, states[0], states[1], fromApplication);
    request(c, window, state, add, states[2], states[3], fromApplication);
    request(c, window, desktop, allDesktops, fromApplication);
    xcb_flush(c);
}

bool RecordingPillController::compositingManagerRuns()
{
    auto* c = connection();
    if (!c) return false;
    // The application's X screen: the one of DISPLAY, 0 unless it names another.
    int screen = 0;
    // The screen number follows a dot after the colon: ":0.1" gives 1 and ":0" keeps 0. In
    // "my.host:0" the last dot comes before the colon, so it belongs to the host name and the
    // screen stays 0.
    if (const char* display = std::getenv("DISPLAY"))
        if (const char* dot = std::strrchr(display, '.'); dot && std::strchr(display, ':') < dot)
            screen = std::atoi(dot + 1);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t selection = atom(c, name.c_str());
    if (selection == XCB_ATOM_NONE) return false;
    auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    // A failed request counts as no compositing manager, which leads to the masked panel.
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace Brevitor
