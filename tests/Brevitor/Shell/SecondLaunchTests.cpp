// The built program as a second launch, on the test's private bus under the virtual X server:
// it hands a video made here to the running Glanceway (the delegate in this process) and exits
// 0, says why it exits 1, and a first Glanceway killed outright leaves the name to the next.
#include "AppDelegateFixture.h"

#include "Brevitor/Platform/SingleInstance/SingleInstance.h"

#include "support/PrivateBus.h"
#include "support/VideoFixtures.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace Brevitor;
using namespace Brevitor::Testing;

namespace {

class SecondLaunchTest : public AppDelegateTest {
protected:
    void SetUp() override
    {
        if (const auto why = PrivateBus::unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        AppDelegateTest::SetUp();
        bus = std::make_unique<PrivateBus>(folder);
        ASSERT_TRUE(bus->isRunning());
        watcher = bus->connect(QStringLiteral("watcher"));
    }

    // The built program with these arguments, in `workingDirectory`, on the private bus, with its
    // settings, state and caches in the test's folder.
    void start(QProcess& program, const QStringList& arguments, const std::filesystem::path& workingDirectory)
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            environment.insert(QString::fromLatin1(name), QString::fromStdString((folder / "home").string()));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
        program.start(QStringLiteral(BREVITOR_APPLICATION_PATH), arguments);
        ASSERT_TRUE(program.waitForStarted());
    }

    // Runs a second launch to its end while this process answers as the first.
    std::pair<int, QString> secondLaunch(const QStringList& arguments, const std::filesystem::path& workingDirectory)
    {
        QProcess program;
        start(program, arguments, workingDirectory);
        EXPECT_TRUE(handleEventsUntil([&] { return program.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        return {program.exitCode(), QString::fromUtf8(program.readAllStandardError())};
    }

    bool nameOwned() { return watcher.interface()->isServiceRegistered(SingleInstance::serviceName()); }

    std::unique_ptr<PrivateBus> bus;
    QDBusConnection watcher = QDBusConnection(QString());
};

} // namespace

TEST_F(SecondLaunchTest, TheBuiltProgramHandsItsFileToTheRunningGlancewayAndExits)
{
    SingleInstance first(bus->connect(QStringLiteral("first")));
    ASSERT_EQ(first.role(), SingleInstance::Role::first);
    delegate->applicationDidFinishLaunching(first.provider());
    const auto videos = folder / "videos";
    std::filesystem::create_directories(videos);
    BrevitorKit::Testing::VideoFixtures::slides(videos / "Team talk.mp4", 160, 120, 1, 2, true);

    // A relative name, resolved in the second launch's own folder.
    const auto [status, errors] = secondLaunch({QStringLiteral("Team talk.mp4"), QStringLiteral("other.mp4")}, videos);
    EXPECT_EQ(status, 0) << errors.toStdString();
    // The first Glanceway opens it: ready to summarise that file.
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::ready && model->file(); }));
    EXPECT_EQ(model->file()->url, videos / "Team talk.mp4");
    // ...and brings its main window forward.
    EXPECT_EQ(windowOpenings, 1);

    // A web address is no file: said, and exit 1.
    const auto [refused, why] = secondLaunch({QStringLiteral("https://example.com/talk.mp4")}, videos);
    EXPECT_EQ(refused, 1);
    // Its last line (Qt may have warned of the environment before).
    EXPECT_TRUE(why.endsWith(QStringLiteral("\nGlanceway didn't receive a file.\n"))
        || why == QStringLiteral("Glanceway didn't receive a file.\n"))
        << why.toStdString();

    // Without files: the window comes back.
    EXPECT_EQ(secondLaunch({}, videos).first, 0);
    EXPECT_EQ(windowOpenings, 2);
    EXPECT_EQ(model->file()->url, videos / "Team talk.mp4");
}

TEST_F(SecondLaunchTest, AFirstGlancewayKilledOutrightLeavesTheNameToTheNextLaunch)
{
    QProcess glanceway;
    start(glanceway, {}, folder.path());
    ASSERT_TRUE(handleEventsUntil([&] { return nameOwned(); }, 60000)) << "the first Glanceway never owned the name";
    ASSERT_EQ(glanceway.state(), QProcess::Running);

    ::kill(pid_t(glanceway.processId()), SIGKILL);
    ASSERT_TRUE(glanceway.waitForFinished(30000));
    ASSERT_TRUE(handleEventsUntil([&] { return !nameOwned(); }));
    const SingleInstance next(bus->connect(QStringLiteral("next")));
    EXPECT_EQ(next.role(), SingleInstance::Role::first);
}
