#include "Brevitor/Platform/Diagnostics/GuiHeartbeat.h"
#include "Brevitor/Platform/OwnWindows/OwnWindowRegistration.h"
#include "Brevitor/Platform/SingleInstance/SingleInstance.h"
#include "Brevitor/Shell/AppDelegate.h"
#include "Brevitor/Shell/AppState.h"
#include "Brevitor/Shell/BrevitorApp.h"

#include "BrevitorKit/Common/BundleInfo.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Diagnostics/CrashMonitor.h"
#include "BrevitorKit/Platform/Diagnostics/HangWatchdog.h"

#include <QApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Capture, the window picker and hot keys speak X11, and so does the whole application. Without
// an X server Qt would abort with words of its own, so Glanceway says what it needs first.
bool reachesX11()
{
    const char* display = std::getenv("DISPLAY");
    std::string reason;
    if (display == nullptr || *display == '\0') {
        reason = "DISPLAY is not set.";
    } else {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool reached = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        if (reached) return true;
        reason = std::string("the X server at ") + display + " cannot be reached.";
    }
    std::fprintf(stderr,
        "Glanceway needs an X11 session: %s\n"
        "Start it from an X11 desktop, or set DISPLAY to a running X server.\n",
        reason.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all, so a crash anywhere after is recorded for the next launch.
    BrevitorKit::CrashMonitor::install(
        BrevitorKit::CrashMonitor::standardFolder(), BrevitorKit::Diagnostics::appVersion());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!reachesX11()) {
        BrevitorKit::CrashMonitor::finish();
        return 1;
    }
    QApplication application(argc, argv);
    // What is left once Qt has taken its own options: the files to open.
    const std::vector<std::string> files(argv + 1, argv + argc);
    std::error_code noFolder;
    const auto workingDirectory = std::filesystem::current_path(noFolder);

    // One Glanceway per user: a second launch hands its files to the first and ends, with
    // neither a window nor the state.
    Brevitor::SingleInstance instance;
    if (instance.role() == Brevitor::SingleInstance::Role::second) {
        const int status = instance.handOver(files, workingDirectory, stderr);
        BrevitorKit::CrashMonitor::finish();
        return status;
    }

    // Our windows stay out of every picture of a display taken from here on.
    const Brevitor::OwnWindowRegistration ownWindows;
    BrevitorKit::HangWatchdog watchdog(BrevitorKit::CrashMonitor::recordFile());
    Brevitor::GuiHeartbeat heartbeat(watchdog);
    QApplication::setApplicationName(QStringLiteral("Glanceway"));
    QApplication::setApplicationVersion(QString::fromStdString(BrevitorKit::BundleInfo::shortVersion().value_or("")));
    QApplication::setDesktopFileName(QStringLiteral(BREVITOR_APP_ID));

    Brevitor::AppDelegate delegate;
    Brevitor::BrevitorApp app(delegate);
    app.launch();
    delegate.applicationDidFinishLaunching(instance.provider());
    // The launch's own files, once it has launched.
    if (!files.empty()) delegate.application(Brevitor::SingleInstance::launchURLs(files, workingDirectory));
    const int status = application.exec();
    BrevitorKit::CrashMonitor::finish();
    return status;
}
