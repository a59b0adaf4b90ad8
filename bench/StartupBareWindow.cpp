// The plainest Qt program with a window: one 720 × 560 QMainWindow, shown at once. StartupBench
// times Glanceway's launch against this one's.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(720, 560);
    window.show();
    return application.exec();
}
