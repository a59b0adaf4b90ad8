#pragma once

#include <QDBusConnection>
#include <QUrl>

#include <filesystem>
#include <functional>

namespace Brevitor {

// Shows an item selected in the user's file manager: ShowItems of org.freedesktop.FileManager1
// on the session bus with the item's one URI. When no file manager answers, the folder (the
// item itself when it is one, else the folder that holds it, else the nearest folder that
// exists) is opened through the desktop instead. Nothing is ever run through a shell. Returns
// at once; the answer comes on the GUI thread.
class FolderReveal {
public:
    enum class Shown { fileManager, opened, nothing };
    using Opener = std::function<bool(const QUrl& url)>;

    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* path = "/org/freedesktop/FileManager1";
    static constexpr const char* interface = "org.freedesktop.FileManager1";
    // How long the file manager may take to answer.
    static constexpr int timeoutMs = 5000;

    // None: the session bus and the desktop's opener.
    explicit FolderReveal(QDBusConnection bus = QDBusConnection::sessionBus(), Opener open = {});

    void reveal(const std::filesystem::path& item, std::function<void(Shown shown)> done = {}) const;

    // The folder that is opened in place of selecting the item.
    static std::filesystem::path folderToOpen(const std::filesystem::path& item);

private:
    QDBusConnection bus_;
    Opener open_;
};

} // namespace Brevitor
