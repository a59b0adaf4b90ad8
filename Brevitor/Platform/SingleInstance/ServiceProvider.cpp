/*
 * Answers the two D-Bus calls with delayed replies. Each slot first checks that the caller has
 * this process's user id; take() then answers at once or keeps the message with its connection
 * until setActions() supplies the callbacks and works through the queue. answer() tells the calls
 * apart by member name, and a success reply leaves only after the callback has returned.
 */
#include "Brevitor/Platform/SingleInstance/ServiceProvider.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>

#include <unistd.h>

#include <utility>

namespace Brevitor {

ServiceProvider::ServiceProvider(QObject* parent)
    : QObject(parent)
{
}

void ServiceProvider::setActions(Actions actions)
{
    actions_ = std::move(actions);
    ready_ = true;
    // The queue is emptied before any callback runs, so a callback that re-enters this object
    // never meets a list being walked.
    auto calls = std::exchange(waiting_, {});
    for (auto& waiting : calls)
        answer(waiting.call, waiting.bus);
}

QList<QUrl> ServiceProvider::fileURLs(const QStringList& items)
{
    QList<QUrl> files;
    for (const auto& item : items) {
        if (item.startsWith(QLatin1Char('/'))) {
            files.push_back(QUrl::fromLocalFile(item));
            continue;
        }
        const QUrl url(item, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("file")) continue;
        const auto host = url.host();
        if (!host.isEmpty() && host != QLatin1String("localhost")) continue;
        const auto path = url.path(QUrl::FullyDecoded);
        if (!path.startsWith(QLatin1Char('/'))) continue;
        files.push_back(QUrl::fromLocalFile(path));
    }
    return files;
}

void ServiceProvider::summarizeFile(const QStringList&)
{
    if (callerIsThisUser()) take();
}

void ServiceProvider::activate()
{
    if (callerIsThisUser()) take();
}

bool ServiceProvider::callerIsThisUser()
{
    const QDBusReply<uint> caller = connection().interface()->serviceUid(message().service());
    if (caller.isValid() && caller.value() == ::geteuid()) return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Glanceway takes calls from its own user only."));
    return false;
}

void ServiceProvider::take()
{
    // Has to be set before the slot returns, or Qt would send an empty reply of its own.
    setDelayedReply(true);
    if (ready_) {
        answer(message(), connection());
        return;
    }
    waiting_.push_back({message(), connection()});
}

void ServiceProvider::answer(const QDBusMessage& call, QDBusConnection bus)
{
    if (call.member() == QLatin1String("activate")) {
        if (actions_.activate) actions_.activate();
        bus.send(call.createReply());
        return;
    }
    const auto arguments = call.arguments();
    const auto files = fileURLs(arguments.isEmpty() ? QStringList() : arguments.first().toStringList());
    if (files.isEmpty()) {
        bus.send(call.createErrorReply(noFileError, noFileText));
        return;
    }
    if (actions_.open) actions_.open({files.first()});
    bus.send(call.createReply());
}

} // namespace Brevitor
