#include "Brevitor/Platform/OwnWindows/OwnWindowRegistration.h"

#include "BrevitorKit/Platform/X11/X11OwnWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

namespace Brevitor {

OwnWindowRegistration::OwnWindowRegistration(QObject* parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
    // Windows already on screen count as well.
    for (auto* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->handle()) add(window, std::uint32_t(window->winId()));
}

OwnWindowRegistration::~OwnWindowRegistration()
{
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
    for (const auto& [window, id] : added_)
        BrevitorKit::X11OwnWindows::remove(id);
}

bool OwnWindowRegistration::eventFilter(QObject* watched, QEvent* event)
{
    // Every widget window, menu and tool tip has a QWindow of its own, which is told first.
    switch (event->type()) {
    case QEvent::Show:
        if (auto* window = qobject_cast<QWindow*>(watched); window && window->handle())
            add(window, std::uint32_t(window->winId()));
        break;
    case QEvent::Hide: remove(watched); break;
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            remove(watched);
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void OwnWindowRegistration::add(QObject* window, std::uint32_t id)
{
    // Only top-level windows: a native child window lies inside one.
    if (auto* w = qobject_cast<QWindow*>(window); w && w->parent()) return;
    const auto found = added_.find(window);
    if (found != added_.end()) {
        if (found->second == id) return;
        BrevitorKit::X11OwnWindows::remove(found->second);
    }
    added_[window] = id;
    BrevitorKit::X11OwnWindows::add(id);
    // A window destroyed without being hidden first still leaves the set.
    connect(window, &QObject::destroyed, this, &OwnWindowRegistration::remove, Qt::UniqueConnection);
}

void OwnWindowRegistration::remove(QObject* window)
{
    const auto found = added_.find(window);
    if (found == added_.end()) return;
    BrevitorKit::X11OwnWindows::remove(found->second);
    added_.erase(found);
}

} // namespace Brevitor
