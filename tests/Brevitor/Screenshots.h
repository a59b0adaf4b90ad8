#pragma once

// Screenshots of the application's views, saved to build/screenshots for people to look at;
// they are never compared. The test program runs a second time under QT_SCALE_FACTOR=2 (its
// own CTest entry, the screenshot tests only), and then every picture is saved as name@2x.png
// at twice the density.

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <vector>

namespace Brevitor::Testing {

// The device pixels to one point of the screen the tests run on.
inline qreal screenScale()
{
    const auto* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
}

// build/screenshots/<name>.png, or <name>@2x.png at twice the density.
inline QString screenshotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(BREVITOR_SCREENSHOTS_DIR));
    const QString suffix = screenScale() >= 2 ? QStringLiteral("@2x") : QString();
    return QStringLiteral(BREVITOR_SCREENSHOTS_DIR "/") + name + suffix + QStringLiteral(".png");
}

// The style's own light palette.
inline QPalette lightPalette() { return QApplication::style()->standardPalette(); }

// A dark palette as a dark desktop theme sets it.
inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    palette.setColor(QPalette::Base, QColor(22, 22, 24));
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 42));
    palette.setColor(QPalette::Text, QColor(235, 235, 235));
    palette.setColor(QPalette::Button, QColor(50, 50, 54));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 165));
    palette.setColor(QPalette::Link, QColor(110, 168, 254));
    palette.setColor(QPalette::Highlight, QColor(70, 110, 200));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipBase, QColor(50, 50, 54));
    palette.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    palette.setColor(QPalette::Light, QColor(80, 80, 86));
    palette.setColor(QPalette::Midlight, QColor(62, 62, 68));
    palette.setColor(QPalette::Mid, QColor(44, 44, 48));
    palette.setColor(QPalette::Dark, QColor(16, 16, 18));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(120, 120, 125));
    return palette;
}

struct Look {
    QString name;
    QPalette palette;
};

// The light and the dark look, named "light" and "dark".
inline std::vector<Look> looks()
{
    return {{QStringLiteral("light"), lightPalette()}, {QStringLiteral("dark"), darkPalette()}};
}

// The widget as the screen shows it, at the screen's density, over its window colour.
inline QPixmap picture(QWidget& widget)
{
    const qreal scale = screenScale();
    QPixmap pixmap(widget.size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(widget.palette().color(QPalette::Window));
    widget.render(&pixmap);
    return pixmap;
}

inline bool saveScreenshot(QWidget& widget, const QString& name) { return picture(widget).save(screenshotPath(name)); }

// The application's palette for one test.
class PaletteForTest {
public:
    explicit PaletteForTest(const QPalette& palette) { QApplication::setPalette(palette); }
    PaletteForTest(const PaletteForTest&) = delete;
    PaletteForTest& operator=(const PaletteForTest&) = delete;
    ~PaletteForTest() { QApplication::setPalette(saved_); }

private:
    QPalette saved_ = QApplication::palette();
};

} // namespace Brevitor::Testing
