// The account key in the desktop's secret store, for real: gnome-keyring on a private message
// bus, unlocked with a test password, the key stored with secret-tool as the README says.
#include "Brevitor/Platform/SecretService/SecretServiceKeys.h"

#include "support/EventWait.h"
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <memory>

using namespace Brevitor;
using namespace Brevitor::Testing;

namespace {

// A secret service that takes every call and never answers it.
class SilentService final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
    QString introspect(const QString&) const override { return {}; }
};

class SecretServiceKeysTest : public PrivateBusTest {
protected:
    void SetUp() override
    {
        PrivateBusTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        client = bus->connect(QStringLiteral("test"));
        ASSERT_TRUE(client.isConnected());
    }

    void TearDown() override
    {
        if (keyring.state() != QProcess::NotRunning) {
            keyring.kill();
            keyring.waitForFinished();
        }
    }

    QProcessEnvironment environment() const
    {
        auto values = QProcessEnvironment::systemEnvironment();
        const auto home = QString::fromStdString(folder.path().string());
        values.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        values.insert(QStringLiteral("HOME"), home);
        values.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        values.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        return values;
    }

    // gnome-keyring's secret service, its login keyring made and unlocked with a test password.
    void startKeyring()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package gnome-keyring)";
        keyring.setProcessEnvironment(environment());
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        ASSERT_TRUE(keyring.waitForStarted());
        keyring.write("keyring test password");
        keyring.closeWriteChannel();
        ASSERT_TRUE(handleEventsUntil([&] {
            return client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        })) << "gnome-keyring never took its name on the bus";
    }

    // secret-tool, with the secret on its standard input.
    int secretTool(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("secret-tool"), arguments);
        if (!tool.waitForStarted()) return -1;
        tool.write(input);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished();
            return -1;
        }
        return tool.exitCode();
    }

    int storeKey(const QByteArray& key, const QString& application = QStringLiteral(BREVITOR_APP_ID))
    {
        return secretTool(
            {QStringLiteral("store"), QStringLiteral("--label=Glanceway account key"), QStringLiteral("application"),
                application, QStringLiteral("key"), QStringLiteral("account")},
            key);
    }

    // The look-up of the key, in a child whose session bus is the private one.
    std::optional<std::string> lookup(int timeoutMs = 20000) const
    {
        QProcess child;
        child.setProcessEnvironment(environment());
        child.start(QStringLiteral(BREVITOR_SECRET_LOOKUP_CHILD), {QString::number(timeoutMs)});
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "the look-up never ended";
            return std::nullopt;
        }
        const auto said = child.readAllStandardOutput().toStdString();
        if (said.starts_with("key:")) return said.substr(4);
        EXPECT_EQ(said, "none");
        return std::nullopt;
    }

    QDBusConnection client {QString()};
    QProcess keyring;
};

} // namespace

TEST_F(SecretServiceKeysTest, GivesTheStoredKeyAndNoneOnceItsCollectionIsLocked)
{
    startKeyring();
    if (IsSkipped()) return;
    EXPECT_EQ(lookup(), std::nullopt);

    // Another application's item is not ours.
    ASSERT_EQ(storeKey("someone else's", QStringLiteral("org.example.Other")), 0);
    EXPECT_EQ(lookup(), std::nullopt);

    ASSERT_EQ(storeKey("gw-live-4f1c\xc3\xa9"), 0);
    EXPECT_EQ(lookup(), "gw-live-4f1c\xc3\xa9");

    // Locked: the key is not read, and nothing unlocks it or prompts.
    auto lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("Lock"));
    lock << QVariant::fromValue(
        QList<QDBusObjectPath> {QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
    const auto locked = client.call(lock);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    EXPECT_EQ(lookup(), std::nullopt);
}

TEST_F(SecretServiceKeysTest, NoServiceAndASilentOneReadAsNoKey)
{
    // Nobody owns the name: an error at once.
    EXPECT_EQ(lookup(), std::nullopt);

    // A service that never answers: given up on after the time-out.
    auto service = bus->connect(QStringLiteral("silent"));
    SilentService silent;
    ASSERT_TRUE(
        service.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent, QDBusConnection::SubPath));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.secrets")));
    EXPECT_EQ(lookup(300), std::nullopt);
    service.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
}
