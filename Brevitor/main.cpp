#include "Brevitor/Settings/AppSettings.h"
#include "Brevitor/Shell/MainWindow.h"

#include "BrevitorKit/Common/BundleInfo.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Capture, the window picker and hot keys speak X11.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glanceway"));
    QApplication::setApplicationVersion(QString::fromStdString(BrevitorKit::BundleInfo::shortVersion().value_or("")));
    QApplication::setDesktopFileName(QStringLiteral(BREVITOR_APP_ID));

    Brevitor::UserDefaults defaults(Brevitor::UserDefaults::standardFilePath());
    Brevitor::AppSettings settings(defaults);
    Brevitor::MainWindow window(settings);
    window.show();
    return application.exec();
}
