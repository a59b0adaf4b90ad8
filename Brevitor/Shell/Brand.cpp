/*
 * Works out the application's colours from a palette and measures them by the WCAG contrast ratio.
 * legible() is the core: it flattens the text colour and its fallback over the background, then
 * searches between the two, with contrast() as the test at each step. Choices between dark and
 * light rest on isDark(), which compares two palette roles and asks for no theme name. Nothing
 * here keeps state, so a colour follows a palette change only when it is asked for again.
 */
#include "Brevitor/Shell/Brand.h"

#include <algorithm>
#include <cmath>

namespace Brevitor::Brand {

QColor tile() { return QColor(79, 70, 229); }

QColor warning(const QPalette& palette)
{
    if (isDark(palette)) return QColor(255, 159, 28);
    return QColor::fromRgbF(0.66f, 0.26f, 0.0f, 1.0f);
}

QColor warningFill() { return QColor::fromRgbF(0.76f, 0.25f, 0.05f, 1.0f); }

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

namespace {

// Half-transparent black over white gives 0 * 0.5 + 1 * 0.5 = 0.5 on each channel. The result is
// opaque, and the background's own alpha is ignored.
QColor drawnOver(const QColor& text, const QColor& background)
{
    const float a = text.alphaF();
    const auto over = [a](float front, float back) { return front * a + back * (1 - a); };
    return QColor::fromRgbF(over(text.redF(), background.redF()), over(text.greenF(), background.greenF()),
        over(text.blueF(), background.blueF()));
}

double luminance(const QColor& colour)
{
    // Undoes the sRGB curve, since the weights below apply to linear light: a channel of 0.5
    // counts as about 0.21.
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share)
{
    const auto mix = [share](float a, float b) { return float(a + (b - a) * share); };
    return QColor::fromRgbF(
        mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()));
}

} // namespace

double contrast(const QColor& text, const QColor& background)
{
    const double front = luminance(drawnOver(text, background));
    const double back = luminance(background);
    // Taking the larger over the smaller makes the order of the colours irrelevant. Black on white
    // gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(front, back) + 0.05) / (std::min(front, back) + 0.05);
}

QColor legible(const QColor& text, const QColor& background, const QColor& strongest, double ratio)
{
    const QColor start = drawnOver(text, background);
    // Only this exit keeps the caller's alpha; the later ones return opaque mixes.
    if (contrast(start, background) >= ratio) return text;
    const QColor end = drawnOver(strongest, background);
    if (contrast(end, background) < ratio) return end;
    // Keep as much of the theme's own colour as the ratio allows.
    double weak = 0, strong = 1;
    // `strong` stays at a share that passes and `weak` at one that fell short, so returning
    // `strong` keeps the ratio. Sixteen halvings narrow the gap to 1/65536.
    for (int step = 0; step < 16; ++step) {
        const double middle = (weak + strong) / 2;
        (contrast(mixed(start, end, middle), background) >= ratio ? strong : weak) = middle;
    }
    return mixed(start, end, strong);
}

QColor secondaryText(const QPalette& palette)
{
    return legible(
        palette.color(QPalette::PlaceholderText), palette.color(QPalette::Window), palette.color(QPalette::WindowText));
}

QColor linkText(const QPalette& palette)
{
    return legible(palette.color(QPalette::Link), palette.color(QPalette::Window), palette.color(QPalette::WindowText));
}

QColor cardFill(const QPalette& palette)
{
    QColor fill = palette.color(QPalette::WindowText);
    fill.setAlphaF(isDark(palette) ? 0.09f : 0.05f);
    return fill;
}

} // namespace Brevitor::Brand
