#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace Brevitor {

// The object the running Glanceway exports on the user's session bus, where the file manager's
// "Open With" and a second launch hand their files over: the counterpart of a Services entry.
// Calls are taken only from the user who runs Glanceway, and no argument ever reaches a shell.
// Lives on the GUI thread; the bus delivers its calls there.
class ServiceProvider : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", BREVITOR_APP_ID)

public:
    // What the calls do, set once the application has finished launching.
    struct Actions {
        // Takes a list holding the one file to summarise.
        std::function<void(const QList<QUrl>& urls)> open;
        // Brings the window back.
        std::function<void()> activate;
    };

    static inline const QString noFileText = QStringLiteral("Glanceway didn't receive a file.");
    static inline const QString noFileError = QStringLiteral(BREVITOR_APP_ID ".Error.NoFile");

    explicit ServiceProvider(QObject* parent = nullptr);

    // Calls that came before are answered now, in the order they came.
    void setActions(Actions actions);

    // The local files among the items, in order: file URIs of this machine (no host, or
    // "localhost") and absolute paths. Everything else (relative paths, other schemes, other
    // hosts, text that is no URI) is left out.
    static QList<QUrl> fileURLs(const QStringList& items);

public Q_SLOTS:
    // Summarises the first local file of the list; with none, an error reply carrying
    // noFileText, and nothing changes.
    Q_SCRIPTABLE void summarizeFile(const QStringList& files);
    // Brings the window back, as a second launch without files asks.
    Q_SCRIPTABLE void activate();

private:
    // Whether the call comes from this process's user; otherwise it is refused with a reply.
    bool callerIsThisUser();
    // Takes the call in hand: it is answered at once once the application has launched, else
    // when it has.
    void take();
    void answer(const QDBusMessage& call, QDBusConnection bus);

    struct Waiting {
        QDBusMessage call;
        QDBusConnection bus;
    };

    Actions actions_;
    bool ready_ = false;
    std::vector<Waiting> waiting_;
};

} // namespace Brevitor
