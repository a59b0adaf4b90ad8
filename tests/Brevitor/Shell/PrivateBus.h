#pragma once

// A session message bus of the test's own: a dbus-daemon listening in a temporary folder with
// its own configuration, killed when the object goes. Tests that need none skip, saying why.

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <fstream>
#include <vector>

namespace Brevitor::Testing {

class PrivateBus {
public:
    // Why no private bus can run here, or nothing when one can.
    static QString unavailable()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral(
                "dbus-daemon is not installed (Debian package dbus-daemon): no private bus to test on");
        return {};
    }

    // `everyone`: other users may connect too (the session bus a careless setup might run).
    explicit PrivateBus(const std::filesystem::path& folder, bool everyone = false)
    {
        const auto config = folder / "bus.conf";
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder / "bus").string()
                              << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
)" << (everyone ? "    <allow user=\"*\"/>\n" : "")
                              << R"(    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        daemon_.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + QString::fromStdString(config.string()), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted()) return;
        // The daemon prints its address once it listens.
        while (!daemon_.canReadLine())
            if (!daemon_.waitForReadyRead(30000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        for (const auto& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }

    // A connection of its own, named `name` in this process.
    QDBusConnection connect(const QString& name)
    {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

} // namespace Brevitor::Testing
