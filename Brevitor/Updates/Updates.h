#pragma once

#include <QObject>
#include <QString>

namespace Brevitor {

class UserDefaults;

// Software updates. Packages are updated by the system's package manager, so there is never an
// updater here, whatever the wrapper is asked: nothing is ever checked, downloaded or run. The
// two automatic preferences remain for the settings view: when the wrapper is started they are
// kept in the settings file and read back at launch; otherwise they start true and false and
// live in memory. Lives on the GUI thread; each signals only on a real change.
class Updates : public QObject {
    Q_OBJECT

public:
    static inline const QString automaticallyChecksKey = QStringLiteral("automaticallyChecksForUpdates");
    static inline const QString automaticallyDownloadsKey = QStringLiteral("automaticallyDownloadsUpdates");

    Updates(UserDefaults& defaults, bool start, QObject* parent = nullptr);

    // Whether there is an updater to ask: never on this system, so the check actions stay
    // disabled.
    bool hasController() const { return false; }

    bool automaticallyChecks() const { return automaticallyChecks_; }
    bool automaticallyDownloads() const { return automaticallyDownloads_; }
    // The settings view's toggles.
    void setAutomaticallyChecks(bool value);
    void setAutomaticallyDownloads(bool value);
    // Without an updater there is nothing to check with.
    void checkForUpdates() { }

signals:
    void automaticallyChecksChanged();
    void automaticallyDownloadsChanged();

private:
    bool read(const QString& key, bool fallback) const;

    UserDefaults& defaults_;
    const bool keeps_;
    bool automaticallyChecks_;
    bool automaticallyDownloads_;
};

} // namespace Brevitor
