#include "Brevitor/Platform/Diagnostics/GuiHeartbeat.h"
#include "Brevitor/Platform/SecretService/SecretServiceKeys.h"
#include "Brevitor/Settings/AppSettings.h"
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
#include <memory>
#include <string>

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
    BrevitorKit::HangWatchdog watchdog(BrevitorKit::CrashMonitor::recordFile());
    Brevitor::GuiHeartbeat heartbeat(watchdog);
    QApplication::setApplicationName(QStringLiteral("Glanceway"));
    QApplication::setApplicationVersion(QString::fromStdString(BrevitorKit::BundleInfo::shortVersion().value_or("")));
    QApplication::setDesktopFileName(QStringLiteral(BREVITOR_APP_ID));

    Brevitor::UserDefaults defaults(Brevitor::UserDefaults::standardFilePath());
    Brevitor::AppSettings settings(defaults);
    // The account key: BREVITOR_LICENSE_KEY, else the desktop's secret store.
    auto keyStore = std::make_shared<BrevitorKit::AccountKeyStore>(
        BrevitorKit::processEnvironment, [] { return Brevitor::SecretServiceKeys().lookup(); });
    Brevitor::AppState state(settings, keyStore, nullptr, Brevitor::AppState::standardHistoryFolder());
    Brevitor::BrevitorApp app(state);
    app.launch();
    const int status = application.exec();
    BrevitorKit::CrashMonitor::finish();
    return status;
}
