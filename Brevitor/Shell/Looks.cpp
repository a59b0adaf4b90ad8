/*
 * Turns named styles and symbols into the fonts, colours and icons that widgets use. The colours
 * are functions of a palette, so they suit tint(), whose event filter works them out again when
 * the palette or the parent of a widget changes. An icon is looked for in the desktop theme first,
 * then drawn through Symbols, and is empty when neither knows it. The helper objects have clear
 * owners: a Tint belongs to its widget, a DrawnSymbol to its QIcon.
 */
#include "Brevitor/Shell/Looks.h"

#include "Brevitor/Shell/Brand.h"

#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <map>

namespace Brevitor::Looks {

QFont font(TextStyle style, const QFont& base)
{
    // There is no default case, so compilers can warn when a new style is left out; the return
    // after the switch covers a value outside the enum.
    switch (style) {
    case TextStyle::title: return TextStyles::title(base);
    case TextStyle::title2: return TextStyles::title2(base);
    case TextStyle::title3: return TextStyles::title3(base);
    case TextStyle::headline: return TextStyles::headline(base);
    case TextStyle::body: return TextStyles::body(base);
    case TextStyle::callout: return TextStyles::callout(base);
    case TextStyle::caption: return TextStyles::caption(base);
    }
    return base;
}

// Reads the application font at each call, so fonts handed out earlier do not follow a later
// change.
QFont font(TextStyle style) { return font(style, QApplication::font()); }

namespace {

// The palette's text colour laid over its window colour at `share`.
QColor between(const QPalette& palette, double share)
{
    const QColor back = palette.color(QPalette::Window), front = palette.color(QPalette::WindowText);
    const auto mix = [share](float a, float b) { return float(a + (b - a) * share); };
    return QColor::fromRgbF(
        mix(back.redF(), front.redF()), mix(back.greenF(), front.greenF()), mix(back.blueF(), front.blueF()));
}

} // namespace

QColor secondary(const QPalette& palette) { return Brand::secondaryText(palette); }

QColor tertiary(const QPalette& palette) { return between(palette, Brand::isDark(palette) ? 0.4 : 0.36); }

QColor quaternary(const QPalette& palette) { return between(palette, Brand::isDark(palette) ? 0.16 : 0.12); }

// Stands between the quaternary and tertiary shares in both cases: 0.2 between 0.12 and 0.36 on
// light, 0.28 between 0.16 and 0.4 on dark.
QColor separator(const QPalette& palette) { return between(palette, Brand::isDark(palette) ? 0.28 : 0.2); }

QColor primary(const QPalette& palette, double opacity)
{
    QColor colour = palette.color(QPalette::WindowText);
    // The opacity replaces any alpha the palette colour had, and the result stays translucent,
    // unlike the mixes above. Clamping keeps the value in the range QColor accepts: 1.3 becomes 1.
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

QColor failure(const QPalette& palette)
{
    const QColor red = Brand::isDark(palette) ? QColor(255, 69, 58) : QColor(215, 0, 21);
    // The red is kept where it already reaches body contrast on the window, and otherwise moves
    // toward the text colour.
    return Brand::legible(red, palette.color(QPalette::Window), palette.color(QPalette::WindowText));
}

namespace {

// Keeps one role of one widget in the colour picked from the palette around it.
class Tint : public QObject {
public:
    // As a child of the widget the filter is destroyed along with it, so `widget_` needs no guard
    // of its own.
    Tint(QWidget* widget, QPalette::ColorRole role, std::function<QColor(const QPalette&)> colour)
        : QObject(widget)
        , widget_(widget)
        , role_(role)
        , colour_(std::move(colour))
    {
        widget->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A new parent brings another surrounding palette, and a widget without a parent depends
        // on the application's, hence three kinds of event.
        if (watched == widget_
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange
                || event->type() == QEvent::ApplicationPaletteChange))
            apply();
        // The event is only observed; returning true would keep it from the widget.
        return false;
    }

private:
    void apply()
    {
        const QWidget* parent = widget_->parentWidget();
        // The colour comes from the surroundings, not from the widget's own palette, where the
        // role already holds the last tint. Reading that back would feed each result into the next
        // one.
        const QPalette around = parent ? parent->palette() : QApplication::palette(widget_);
        const QColor wanted = colour_(around);
        // Ends the recursion: setPalette() below sends a PaletteChange, which comes back through
        // eventFilter() and finds the colour in place. isBrushSet() tells a colour that was set
        // from one that merely happens to be equal.
        if (widget_->palette().color(role_) == wanted && widget_->palette().isBrushSet(QPalette::Active, role_)) return;
        QPalette palette = widget_->palette();
        // Without a colour group this sets the active, inactive and disabled colours alike.
        palette.setColor(role_, wanted);
        widget_->setPalette(palette);
    }

    QWidget* widget_;
    QPalette::ColorRole role_;
    std::function<QColor(const QPalette&)> colour_;
};

} // namespace

// Call it once for a widget and role. A further call adds a second filter instead of replacing the
// first, and two filters wanting different colours would keep answering each other's palette
// changes.
void tint(QWidget* widget, QPalette::ColorRole role, std::function<QColor(const QPalette&)> colour)
{
    new Tint(widget, role, std::move(colour));
}

QString themeIconName(const QString& symbol)
{
    // Built at the first call and only read afterwards. Several symbols share a theme name, such
    // as the three exclamation marks, so the table cannot be read backwards.
    static const std::map<QString, QString> table = {
        {QStringLiteral("app.dashed"), QStringLiteral("application-x-executable")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("edit-undo")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("view-fullscreen")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-default")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("emblem-default")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("clock"), QStringLiteral("appointment-soon")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("display"), QStringLiteral("video-display")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("film"), QStringLiteral("video-x-generic")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("globe"), QStringLiteral("applications-internet")},
        {QStringLiteral("heart.fill"), QStringLiteral("emblem-favorite")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("macwindow"), QStringLiteral("preferences-system-windows")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("person.2"), QStringLiteral("system-users")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("dialog-question")},
        {QStringLiteral("record.circle"), QStringLiteral("media-record")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("text.cursor"), QStringLiteral("insert-text")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
    };
    const auto found = table.find(symbol);
    // An empty name sends icon() straight to the drawn symbol.
    return found == table.end() ? QString() : found->second;
}

namespace {

// Draws a symbol at whatever size and density the icon is asked for.
class DrawnSymbol : public QIconEngine {
public:
    DrawnSymbol(QString name, QColor colour)
        : name_(std::move(name))
        , colour_(std::move(colour))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The density of the target decides the pixels: a 16 by 16 rectangle on a device of ratio
        // 2 gets a 32 by 32 picture, painted back into 16 by 16.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // No device is named here, so the size is taken as pixels at a scale of 1.
        return scaledPixmap(size, mode, state, 1);
    }

    // Drawn whole first and faded afterwards when disabled, so that strokes that cross do not
    // add up to darker spots.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap picture(size * scale);
        // Has to come before the painter opens, so that the symbol is laid out in `size` units
        // whatever the scale.
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        Symbols::draw(painter, name_, QRectF(QPointF(0, 0), QSizeF(size)), colour_);
        if (mode == QIcon::Disabled) {
            // This mode keeps the picture's colours and multiplies their alpha by that of the
            // fill: 102 / 255 = 0.4, so an opaque stroke ends at 40 percent. The fill's black
            // never shows.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), QColor(0, 0, 0, 102));
        }
        return picture;
    }

    // QIcon asks for a clone when a shared icon is about to be changed; name and colour are all
    // the state there is.
    QIconEngine* clone() const override { return new DrawnSymbol(name_, colour_); }
    QString key() const override { return QStringLiteral("BrevitorDrawnSymbol"); }
    QString iconName() override { return name_; }

private:
    QString name_;
    QColor colour_;
};

} // namespace

QIcon icon(const QString& symbol, const QColor& colour)
{
    const QString themed = themeIconName(symbol);
    // A theme icon keeps its own colours; `colour` matters only for the drawn symbol below.
    if (!themed.isEmpty() && QIcon::hasThemeIcon(themed)) return QIcon::fromTheme(themed);
    // An unknown symbol gives a null icon, which callers can tell by isNull().
    if (!Symbols::isKnown(symbol)) return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnSymbol(symbol, colour));
}

// The colour is read once, so a drawn icon does not follow a later palette change and has to be
// made again.
QIcon icon(const QString& symbol, const QPalette& palette) { return icon(symbol, palette.color(QPalette::ButtonText)); }

} // namespace Brevitor::Looks
