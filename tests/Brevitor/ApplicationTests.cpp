#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Settings/AppSettings.h"
#include "support/EventWait.h"
#include "support/TemporaryFolder.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

using BrevitorKit::Testing::TemporaryFolder;

namespace {

// Runs a program to its end (at most `limitMs`) and returns what it printed.
QString output(const QString& program, const QStringList& arguments, int limitMs = 90000)
{
    QProcess process;
    // Tesseract's own threads only slow it down on a busy machine.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The environment of the built program: every folder it writes to is the test's, and it does
// not host tests itself.
QProcessEnvironment applicationEnvironment(const TemporaryFolder& folder)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("BREVITOR_TEST_HOST"));
    const auto path = QString::fromStdString(folder.path().string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(name), path);
    // No session bus: this Glanceway never meets another one (another test's, or the user's),
    // and so it runs alone.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    return environment;
}

// What the built program's window shows in `area` (all of it when empty), read back from its
// pixels; empty when no window came.
QString windowText(const TemporaryFolder& configuration, QProcess& application, const QRect& area = {})
{
    application.setProcessEnvironment(applicationEnvironment(configuration));
    application.start(QStringLiteral(BREVITOR_APPLICATION_PATH), {});
    if (!application.waitForStarted()) return {};
    const auto windows = output(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^Glanceway$")})
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (windows.isEmpty()) return {};
    const WId window = windows.first().toULongLong();
    QPixmap picture;
    Brevitor::Testing::handleEventsUntil([&] {
        picture = QGuiApplication::primaryScreen()->grabWindow(window);
        return picture.width() >= 680 && picture.height() >= 500;
    });
    if (!area.isEmpty()) picture = picture.copy(area);
    const auto shot = QString::fromStdString((configuration / "window.png").string());
    if (!picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(shot)) return {};
    return output(QStringLiteral("tesseract"), {shot, QStringLiteral("stdout")});
}

void stop(QProcess& application)
{
    application.terminate();
    if (!application.waitForFinished(5000)) application.kill();
    application.waitForFinished();
}

} // namespace

TEST(Application, OnceAgreedOpensOnTheSectionsBesideTheSidebar)
{
    TemporaryFolder configuration;
    Brevitor::UserDefaults(QString::fromStdString((configuration / BREVITOR_APP_ID ".json").string()))
        .setInteger(Brevitor::AppSettings::acceptedDisclosureKey, Brevitor::AppSettings::currentDisclosure);
    QProcess application;
    // The sidebar's rows, right of their symbols.
    const auto text = windowText(configuration, application, QRect(24, 20, 166, 62));
    for (const char* row : {"Summarize", "History", "Settings"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(row))) << row << " not in: " << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Welcome to Glanceway"))) << text.toStdString();
    EXPECT_EQ(application.state(), QProcess::Running);
    stop(application);
}

TEST(Application, StartsWithTheWelcomeInAGlancewayWindow)
{
    TemporaryFolder configuration;
    QProcess application;
    application.setProcessEnvironment(applicationEnvironment(configuration));
    application.start(QStringLiteral(BREVITOR_APPLICATION_PATH), {});
    ASSERT_TRUE(application.waitForStarted());

    const auto windows = output(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^Glanceway$")})
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(windows.isEmpty()) << "no Glanceway window appeared";
    const WId window = windows.first().toULongLong();

    // What the window shows, read back from its pixels.
    QPixmap picture;
    Brevitor::Testing::handleEventsUntil([&] {
        picture = QGuiApplication::primaryScreen()->grabWindow(window);
        return picture.width() >= 680 && picture.height() >= 500;
    });
    EXPECT_GE(picture.width(), 680);
    EXPECT_GE(picture.height(), 500);
    const auto shot = QString::fromStdString((configuration / "window.png").string());
    ASSERT_TRUE(picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(shot));
    const auto text = output(QStringLiteral("tesseract"), {shot, QStringLiteral("stdout")});
    EXPECT_TRUE(text.contains(QStringLiteral("Welcome to Glanceway"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Summaries of what you watch and hear."))) << text.toStdString();

    EXPECT_EQ(application.state(), QProcess::Running);
    // The running application's record file, kept for a crash or a hang.
    const auto diagnostics = configuration / BREVITOR_APP_ID / "diagnostics";
    ASSERT_TRUE(std::filesystem::is_directory(diagnostics));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(diagnostics), {}), 1);
    // The history opened in the private folder under the data home.
    EXPECT_TRUE(std::filesystem::is_regular_file(configuration / BREVITOR_APP_ID / "History.store"));
    application.terminate();
    if (!application.waitForFinished(5000)) application.kill();
    application.waitForFinished();
}

TEST(Application, WithoutAnX11SessionSaysSoAndExitsWithOne)
{
    TemporaryFolder configuration;
    // No display at all, and a display with no X server behind it.
    for (const char* display : {"", ":987"}) {
        auto environment = applicationEnvironment(configuration);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        if (*display) environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        QProcess application;
        application.setProcessEnvironment(environment);
        application.start(QStringLiteral(BREVITOR_APPLICATION_PATH), {});
        ASSERT_TRUE(application.waitForFinished(30000)) << display;
        const auto said = QString::fromUtf8(application.readAllStandardError());
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit) << display << ": " << said.toStdString();
        EXPECT_EQ(application.exitCode(), 1) << display << ": " << said.toStdString();
        EXPECT_TRUE(said.startsWith(QStringLiteral("Glanceway needs an X11 session")))
            << display << ": " << said.toStdString();
        // A run that ends without a crash or a hang leaves no record behind.
        EXPECT_TRUE(std::filesystem::is_empty(configuration / BREVITOR_APP_ID / "diagnostics")) << display;
    }
}
