/*
 * Shows an item in the file manager through a D-Bus call, and opens the nearest existing folder
 * when that can't be done. The call is asynchronous, so the outcome reaches the callback later,
 * except without a bus connection, when it comes before reveal() returns.
 */
#include "Brevitor/Platform/Desktop/FolderReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>

#include <system_error>

namespace Brevitor {

FolderReveal::FolderReveal(QDBusConnection bus, Opener open)
    : bus_(std::move(bus))
    , open_(std::move(open))
{
    if (!open_) open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

std::filesystem::path FolderReveal::folderToOpen(const std::filesystem::path& item)
{
    std::error_code error;
    auto folder = item;
    if (!std::filesystem::is_directory(folder, error)) folder = folder.parent_path();
    // Climbs until a folder exists: for /a/b/c.txt with b gone, it gives /a. A relative path that
    // runs out of parents ends at the root.
    while (!folder.empty() && folder != folder.root_path() && !std::filesystem::is_directory(folder, error))
        folder = folder.parent_path();
    return folder.empty() ? std::filesystem::path("/") : folder;
}

void FolderReveal::reveal(const std::filesystem::path& item, std::function<void(Shown)> done) const
{
    // Everything is captured by value, since the reply may come after this object is gone.
    const auto fallback = [item, open = open_, done] {
        const auto folder = folderToOpen(item);
        const bool opened = open(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        if (done) done(opened ? Shown::opened : Shown::nothing);
    };
    if (!bus_.isConnected()) {
        fallback();
        return;
    }
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
        QString::fromLatin1(interface), QStringLiteral("ShowItems"));
    const auto uri = QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded);
    message << QStringList {uri} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback, done] {
        // The watcher has no parent, so it must delete itself once the reply or the time-out is
        // in.
        watcher->deleteLater();
        if (watcher->isError()) {
            fallback();
            return;
        }
        if (done) done(Shown::fileManager);
    });
}

} // namespace Brevitor
