// Draws the application's mark into the PNG files of its desktop icon: MarkIcon SIZE FILE.
#include "Brevitor/Shell/BrandMark.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE FILE\n", argv[0]);
        return 2;
    }
    // Drawing needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int size = std::atoi(argv[1]);
    if (size <= 0 || !Brevitor::BrandMark::image(size).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "can't write the icon %s\n", argv[2]);
        return 1;
    }
    return 0;
}
