#pragma once

// A dbus-daemon of a test's own, for the application's tests that speak D-Bus. Header only,
// so the kit's tests (which have no Qt) never see it.

#include "support/TemporaryFolder.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace Brevitor::Testing {

// A dbus-daemon listening in a temporary folder; killed when it goes.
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

    // `everyone`: other users may connect too, as on a carelessly set up session bus.
    explicit PrivateBus(const BrevitorKit::Testing::TemporaryFolder& folder, bool everyone = false)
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

// A test with a private bus of its own in its temporary folder, skipped where dbus-daemon is
// missing. A test that sets up more calls this SetUp first and returns when it skipped or failed.
class PrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto why = PrivateBus::unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        bus = std::make_unique<PrivateBus>(folder);
        ASSERT_TRUE(bus->isRunning()) << "the private dbus-daemon did not start";
    }

    BrevitorKit::Testing::TemporaryFolder folder;
    std::unique_ptr<PrivateBus> bus;
};

} // namespace Brevitor::Testing
