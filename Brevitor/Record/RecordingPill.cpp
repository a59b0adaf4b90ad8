/*
 * Shows a narrow panel fed by the record model: a bar with the badge and its controls while
 * recording or paused, a bar with "Start" in the other phases, and below them a caption box and a
 * notice card that open and close. The model's signals lead to refresh(), which reads the model
 * anew and writes the parts; clicks go the other way, to the model or to the two callbacks.
 * Between signals a ticker keeps the badge's time current. The rows animate their own opening,
 * while layoutChanged() announces a possible new size and outline() gives the shape covered at
 * that moment.
 */
#include "Brevitor/Record/RecordingPill.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "Brevitor/Record/NoticeCard.h"
#include "Brevitor/Record/RecordingBadge.h"
#include "Brevitor/Record/RevealRow.h"
#include "Brevitor/Record/ScaledFade.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Looks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace Brevitor {

namespace {

QColor red() { return QColor(255, 59, 48); }

// Taken from the active colour group, so the tint does not change when the window loses
// activation.
QColor accent(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Highlight); }

QColor faint(const QPalette& palette, qreal opacity)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(float(opacity));
    return colour;
}

// The regular material: the window colour, nearly opaque, a little lighter than the window.
QColor material(const QPalette& palette)
{
    QColor fill = palette.color(QPalette::Window);
    fill = Brand::isDark(palette) ? fill.lighter(135) : fill.lighter(104);
    fill.setAlphaF(0.92f);
    return fill;
}

// The radius is half the height, so the ends are half circles as long as the box is at least as
// wide as it is high.
QPainterPath capsule(const QRectF& box)
{
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    return path;
}

QPainterPath roundedBox(const QRectF& box, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// The symbol side that matches a text style's size.
int symbolSide(Looks::TextStyle style, const QFont& base)
{
    // A font 18 high gives a symbol of 16; one 9 high gives 8 and not 7, because of the floor.
    return std::max(8, QFontMetrics(Looks::font(style, base)).height() - 2);
}

// How much of a caption is laid out at most: far more than three lines of the pill hold, so a
// caption of any length costs the same.
constexpr qsizetype captionLimit = 2000;

// The gap between the parts of the pill, carried by the rows that come and go.
constexpr int gap = 8;

// Easing out: fast at first, settling at the end.
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// A button of the pill to accessibility tools: a button, a toggle with its value when
// checkable, pressed by the press action (and toggled by the toggle action).
class PillButtonElement final : public QAccessibleWidget {
public:
    explicit PillButtonElement(PillButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    PillButton* button() const { return static_cast<PillButton*>(widget()); }

    QAccessible::State state() const override
    {
        auto state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        // Agrees with the Qt::NoFocus policy that PillButton sets on itself.
        state.focusable = false;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) return button()->accessibleValue();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        QStringList names {pressAction()};
        if (button()->isCheckable()) names << toggleAction();
        return names;
    }

    void doAction(const QString& name) override
    {
        // click() takes the same way as the mouse: a checkable button toggles first and then sends
        // clicked(), so the handlers connected in build() run for accessibility tools too. Both
        // actions therefore do the same thing on a toggle.
        if (name == pressAction() || name == toggleAction()) button()->click();
    }
};

QAccessibleInterface* makeElement(const QString& className, QObject* object)
{
    // The cast below rests on the class name alone, so this text has to match the name and
    // namespace of PillButton. For other objects the null answer leaves the choice to Qt and its
    // other factories.
    if (className == QLatin1String("Brevitor::PillButton") && object && object->isWidgetType())
        return new PillButtonElement(static_cast<PillButton*>(object));
    return nullptr;
}

void installElements()
{
    // The initialiser of a function's static runs once, so the factory is installed with the first
    // button and later buttons pass straight through.
    static const bool installed = [] {
        QAccessible::installFactory(makeElement);
        return true;
    }();
    (void)installed;
}

} // namespace

// --- PillButton -------------------------------------------------------------------------------

PillButton::PillButton(QSize frame, int symbolSide, Style style, QWidget* parent)
    : QAbstractButton(parent)
    , frame_(frame)
    , symbolSide_(symbolSide)
    , style_(std::move(style))
{
    installElements();
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(frame_);
    setCursor(Qt::ArrowCursor);
    // toggled() is sent for a click and for setChecked() alike, so accessibility tools also hear
    // of a change that came from the model through refresh().
    connect(this, &QAbstractButton::toggled, this, [this] {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
        update();
    });
}

QString PillButton::accessibleValue() const
{
    // A plain button has no value; only a toggle answers "On" or "Off".
    if (!isCheckable()) return {};
    return isChecked() ? QStringLiteral("On") : QStringLiteral("Off");
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.75);
    // The looks are asked for at each paint and not stored, so they may depend on things outside
    // the button, such as the model's phase. The button does not notice when those change: whoever
    // changes them has to call update().
    const auto looks = style_(*this);
    const QRectF box(rect());
    if (looks.fill.alpha() > 0) {
        // The disc takes the shorter side, so it stays round in a frame that is not square: 22 by
        // 28 would give a disc 22 across, centred.
        const qreal side = std::min(box.width(), box.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(looks.fill);
        painter.drawEllipse(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
    }
    // Centred in whole pixels: a symbol of 16 in a frame 28 wide starts at 6.
    const QRect symbol(
        QPoint(int((width() - symbolSide_) / 2), int((height() - symbolSide_) / 2)), QSize(symbolSide_, symbolSide_));
    Brevitor::Looks::icon(looks.symbol, looks.colour).paint(&painter, symbol);
}

// --- The bars' shared frame -------------------------------------------------------------------

// A capsule of the regular material with a faint outline inside its edge, holding a row of
// items 12 apart, 6 from the leading side, 10 from the trailing one and 6 from top and bottom.
class RecordingPill::Bar final : public QWidget {
public:
    explicit Bar(QWidget* parent)
        : QWidget(parent)
    {
        row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 10, 6);
        row->setSpacing(12);
    }

    // In the bar's own coordinates. Both paintEvent() and outline() use it, so the painted capsule
    // and the reported one stay the same.
    QPainterPath shape() const { return capsule(QRectF(rect())); }

    QHBoxLayout* row;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape(), material(palette()));
        painter.setPen(QPen(faint(palette(), 0.08), 1));
        painter.setBrush(Qt::NoBrush);
        // Drawn half a pixel in, so that the outline, 1 wide, is not cut at the widget's edge.
        painter.drawPath(capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

// "Start" beside a white dot, in white on a red capsule 30 high.
class RecordingPill::StartButton final : public QAbstractButton {
public:
    explicit StartButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("Start"));
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Worked out on demand, so that sizeHint() measures with the same font that paintEvent() draws
    // with, also after a change of font.
    QFont labelFont() const
    {
        return TextStyles::weighted(Looks::font(Looks::TextStyle::callout, font()), QFont::DemiBold);
    }
    QSize sizeHint() const override
    {
        const int label = QFontMetrics(labelFont()).horizontalAdvance(text());
        // Leading margin, dot, space, label and trailing margin: a label 34 wide gives 73.
        // paintEvent() repeats these numbers, so a change here has to be made there too.
        return {12 + 9 + 6 + label + 12, 30};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) painter.setOpacity(0.75);
        painter.fillPath(capsule(QRectF(rect())), red());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(12, (height() - 9) / 2.0, 9, 9));
        painter.setPen(Qt::white);
        painter.setFont(labelFont());
        // The text starts at 12 + 9 + 6 = 27, after the dot, and its box runs on to the right
        // edge, so the trailing margin is spare room for the glyphs.
        painter.drawText(
            QRect(12 + 9 + 6, 0, width() - 12 - 9 - 6, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The latest caption, or the placeholder in the secondary style, in title 3 at medium weight:
// at most three lines, the last cut at its end, in a rounded box of the regular material that
// spans the pill.
class RecordingPill::CaptionBox final : public QWidget {
public:
    explicit CaptionBox(QWidget* parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAttribute(Qt::WA_OpaquePaintEvent, false);

        fade = new QVariantAnimation(this);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(RecordingPill::captionFadeMs);
        fade->setEasingCurve(easeOut());
        // A step of the fade only repaints. The lines are already laid out and the box already has
        // its new height.
        connect(fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        connect(fade, &QVariantAnimation::finished, this, &CaptionBox::forgetLeaving);
        connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this](bool on) {
            // Stopping in the middle is enough to finish the change: paintEvent() draws the new
            // lines at full opacity whenever the fade is not running.
            if (on) forgetLeaving();
        });
    }

    // The words before fade out under the new ones while the box is on screen and motion is
    // allowed; otherwise the new ones stand at once.
    void setText(const QString& text, bool placeholder)
    {
        // refresh() hands over the caption after every change of the model, mostly unchanged.
        // Without this return the same words would fade in over themselves.
        if (text == text_ && placeholder == placeholder_) return;
        const bool crossFading = isVisible() && !ReduceMotion::shared().isOn();
        // Comes before the copy below, since it clears leaving_. When a third caption arrives
        // during a fade, the first is dropped at once and the second, though only partly faded in,
        // becomes the one that leaves.
        forgetLeaving();
        if (crossFading) {
            // Has to be taken before relayout() replaces lines_. The wrapped lines are kept rather
            // than the text, so the old words hold their line breaks while they fade.
            leaving_ = lines_;
            leavingPlaceholder_ = placeholder_;
        }
        text_ = text;
        placeholder_ = placeholder;
        relayout();
        if (crossFading) fade->start();
    }
    bool isPlaceholder() const { return placeholder_; }
    // The caption as laid out, with its line breaks and a possible ellipsis, not the text that was
    // set.
    QString shown() const { return lines_.join(QLatin1Char('\n')); }
    QString leaving() const { return leaving_.join(QLatin1Char('\n')); }

    QVariantAnimation* fade = nullptr;

    QFont textFont() const
    {
        return TextStyles::weighted(Looks::font(Looks::TextStyle::title3, font()), QFont::Medium);
    }
    QSize sizeHint() const override
    {
        // Before the first layout there are no lines, and the box asks for the height of one. With
        // a line spacing of 20, two lines need 12 + 40 + 12 = 64.
        const int lines = std::max<int>(1, int(lines_.size()));
        return {width(), 12 + lines * QFontMetrics(textFont()).lineSpacing() + 12};
    }
    // A minimum width of 0 keeps the box from widening the pill, while the height is not to be
    // squeezed.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    QPainterPath shape() const { return roundedBox(QRectF(rect()), 14); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange) relayout();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape(), material(palette()));
        painter.setFont(textFont());
        // The share of the new words. At 0.25 the old lines are drawn at 0.75 and the new ones
        // over them at 0.25; with no fade running it is 1 and the old lines are skipped.
        const qreal arrived = fade->state() == QAbstractAnimation::Running ? fade->currentValue().toReal() : 1.0;
        if (!leaving_.isEmpty() && arrived < 1) {
            painter.setOpacity(1 - arrived);
            drawLines(painter, leaving_, leavingPlaceholder_);
        }
        painter.setOpacity(arrived);
        drawLines(painter, lines_, placeholder_);
    }

private:
    void drawLines(QPainter& painter, const QStringList& lines, bool placeholder) const
    {
        painter.setPen(placeholder ? Looks::secondary(palette()) : palette().color(QPalette::WindowText));
        const QFontMetrics metrics(textFont());
        // The first baseline: the padding of 12 that sizeHint() counts, plus the ascent, since
        // drawText() places text by its baseline.
        int y = 12 + metrics.ascent();
        for (const auto& line : lines) {
            painter.drawText(QPoint(12, y), line);
            y += metrics.lineSpacing();
        }
    }

    void forgetLeaving()
    {
        // Stops the fade even when no words are leaving. setText() starts it again afterwards, and
        // start() does nothing on an animation that is still running, so the new words would go on
        // from the old progress.
        fade->stop();
        if (leaving_.isEmpty()) return;
        leaving_.clear();
        update();
    }

    // Words wrapped into the width, at most three lines; what does not fit ends the third line
    // with an ellipsis.
    void relayout()
    {
        // The 24 is the padding of 12 on either side. A box with no width yet is laid out for the
        // pill's content width, and the floor of 1 keeps the line width positive in a very narrow
        // box.
        const int available = std::max(1, (width() > 0 ? width() : RecordingPill::contentWidth) - 24);
        QString text = text_.left(captionLimit);
        // A cut that would split a surrogate pair leaves the pair out.
        if (text.size() < text_.size() && !text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
        // Replaced one for one, so the length stays as it was and the comparison with text_.size()
        // below still tells only whether the text was cut.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QStringList lines;
        QTextLayout layout(text, textFont());
        QTextOption option;
        // Lines break between words, but a single word wider than the box is broken inside rather
        // than running out of it.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Lines are made one at a time and the loop ends at the last one allowed, so the text
        // beyond it is not wrapped.
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(available);
            if (lines.size() == RecordingPill::captionLines - 1) {
                // The last line starts from all the remaining text and not only from what wrapped
                // into it, so the ellipsis can fall inside a word and the line fills the width.
                const QString rest = text.mid(line.textStart());
                // True in two cases: the text goes on past this line, or captionLimit cut it
                // before the layout began.
                const bool more = line.textStart() + line.textLength() < text.size() || text.size() < text_.size();
                const QFontMetrics metrics(textFont());
                QString last = rest;
                if (more) {
                    last = metrics.elidedText(rest, Qt::ElideRight, available);
                    // When the rest fits the width but the caption was cut at captionLimit,
                    // eliding returns it unchanged. The ellipsis is then added by hand, so the cut
                    // still shows.
                    if (last == rest) last = rest + QChar(0x2026);
                }
                lines << last;
                break;
            }
            // A wrapped line keeps the space it was broken at, which is trimmed off here.
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (lines.isEmpty()) lines << QString();
        if (lines != lines_) {
            // Holds for fewer lines as well as for more. The height depends on the count alone, so
            // a caption that changes within the same number of lines asks for no new layout, and
            // neither does a resize that wraps to the same count.
            const bool taller = lines.size() != lines_.size();
            lines_ = lines;
            if (taller) updateGeometry();
        }
        update();
    }

    QString text_;
    bool placeholder_ = false;
    QStringList lines_;
    QStringList leaving_;
    bool leavingPlaceholder_ = false;
};

// The caption box's row: as it opens the box comes down from the row's top edge, its lower edge
// on the row's, rather than being uncovered where it stands; closing takes it back up.
class RecordingPill::CaptionsRow final : public RevealRow {
public:
    CaptionsRow(CaptionBox* box, QWidget* parent)
        : RevealRow(box, gap, RecordingPill::captionsMs, parent)
    {
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = RevealRow::event(event);
        // Runs after the base class has handled the request, so that the place set here is the one
        // that stays. A caption that gains or loses a line comes this way.
        if (event->type() == QEvent::LayoutRequest) slide();
        return handled;
    }
    void resizeEvent(QResizeEvent* event) override
    {
        RevealRow::resizeEvent(event);
        slide();
    }

private:
    void slide()
    {
        QWidget* box = content();
        // With a box 44 high the whole travel is 8 + 44 = 52. Closed, it stands at 8 - 52 = -44,
        // just above the row; half open at 8 - 26 = -18, its lower edge at 26; fully open at 8,
        // which leaves the gap above it.
        box->move(0, gap - int(std::lround((1 - openness()) * (gap + box->height()))));
    }
};

// --- RecordingPill ----------------------------------------------------------------------------

RecordingPill::RecordingPill(
    RecordModel& model, std::function<void()> open, std::function<void()> close, ViewClock clock, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , open_(std::move(open))
    , close_(std::move(close))
    , clock_(std::move(clock))
{
    // Lets what is behind the window show around the capsules and rounded boxes.
    setAttribute(Qt::WA_TranslucentBackground);
    // The parts have to exist before the signals are connected and before the first refresh(),
    // which writes to them without checking for null.
    build();
    const auto other = [this] { refresh(); };
    connect(&model_, &RecordModel::phaseChanged, this, other);
    // Captions and the notice name their own kind of change, which is what allows refresh() to
    // animate the row concerned. The signals that share the other handler do not ask for a motion.
    connect(&model_, &RecordModel::showsCaptionsChanged, this, [this] { refresh(Change::captions); });
    connect(&model_, &RecordModel::includesMicrophoneChanged, this, other);
    connect(&model_, &RecordModel::sourceNameChanged, this, other);
    connect(&model_, &RecordModel::lastHeardChanged, this, other);
    connect(&model_, &RecordModel::noticeChanged, this, [this] { refresh(Change::notice); });
    refresh();
}

RecordingPill::~RecordingPill()
{
    // A notice's motion that is cut short by the pill going away must not reach back into it.
    disconnect(noticeRow_->motion(), nullptr, this, nullptr);
}

void RecordingPill::build()
{
    // Only the width is fixed. The height follows from the rows that are open.
    setFixedWidth(contentWidth + 2 * padding);
    // The notice card's glow reaches into the pill's padding, so its row spans the pill and
    // brings the padding below it; the rest sits inside the padding. The rows after the bar
    // bring the gap above them, so that it comes and goes with them.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, padding, 0, 0);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(padding, 0, padding, 0);
    column->setSpacing(0);
    outer->addLayout(column);

    const int symbol = symbolSide(Looks::TextStyle::body, font()) + 2;
    const int small = symbolSide(Looks::TextStyle::caption, font());

    // The recording bar.
    controls_ = new Bar(this);
    badge_ = new RecordingBadge(false, 0, controls_);
    controls_->row->addWidget(badge_, 0, Qt::AlignVCenter);
    controls_->row->addStretch(1);
    captionsButton_ = new PillButton(
        QSize(28, 28), symbol,
        [](const PillButton& button) {
            const bool on = button.isChecked();
            return PillButton::Looks {on ? QStringLiteral("captions.bubble.fill") : QStringLiteral("captions.bubble"),
                on ? accent(button.palette()) : Looks::secondary(button.palette())};
        },
        controls_);
    captionsButton_->setCheckable(true);
    captionsButton_->setAccessibleName(QStringLiteral("Live captions"));
    // Connected to clicked() and not toggled(): setChecked() in refresh() sends toggled() but not
    // clicked(), so showing the model's value does not write it back to the model.
    connect(captionsButton_, &QAbstractButton::clicked, this, [this](bool on) { model_.setShowsCaptions(on); });
    controls_->row->addWidget(captionsButton_, 0, Qt::AlignVCenter);
    pauseButton_ = new PillButton(
        QSize(28, 28), symbol - 4,
        [this](const PillButton& button) {
            // The phase is read while painting, so the symbol changes only with a repaint;
            // refresh() asks for one.
            return PillButton::Looks {
                model_.phase() == Phase::paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                button.palette().color(QPalette::WindowText), faint(button.palette(), 0.08)};
        },
        controls_);
    connect(pauseButton_, &QAbstractButton::clicked, this, [this] { model_.togglePause(); });
    controls_->row->addWidget(pauseButton_, 0, Qt::AlignVCenter);
    stopButton_ = new PillButton(
        QSize(28, 28), symbol - 6,
        [](const PillButton&) {
            return PillButton::Looks {QStringLiteral("stop.fill"), Qt::white, red()};
        },
        controls_);
    stopButton_->setToolTip(QStringLiteral("Stop and summarize"));
    stopButton_->setAccessibleName(QStringLiteral("Stop and summarize"));
    connect(stopButton_, &QAbstractButton::clicked, this, [this] { model_.stop(); });
    controls_->row->addWidget(stopButton_, 0, Qt::AlignVCenter);
    const auto openLooks = [](const PillButton& button) {
        return PillButton::Looks {
            QStringLiteral("arrow.up.left.and.arrow.down.right"), Looks::secondary(button.palette())};
    };
    openButton_ = new PillButton(QSize(22, 28), small, openLooks, controls_);
    openButton_->setToolTip(QStringLiteral("Show Glanceway"));
    openButton_->setAccessibleName(QStringLiteral("Show Glanceway"));
    connect(openButton_, &QAbstractButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (open_) open_();
    });
    controls_->row->addWidget(openButton_, 0, Qt::AlignVCenter);
    column->addWidget(controls_);

    // The ready bar.
    ready_ = new Bar(this);
    startButton_ = new StartButton(ready_);
    startButton_->setToolTip(QStringLiteral("Start recording"));
    startButton_->setAccessibleName(QStringLiteral("Start recording"));
    connect(startButton_, &QAbstractButton::clicked, this, [this] { model_.start(); });
    ready_->row->addWidget(startButton_, 0, Qt::AlignVCenter);
    auto* sourceColumn = new QVBoxLayout();
    sourceColumn->setSpacing(1);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    readyTitle_ = new QLabel(QStringLiteral("Ready to record"), ready_);
    readyTitle_->setTextFormat(Qt::PlainText);
    sourceColumn->addWidget(readyTitle_);
    source_ = new QLabel(ready_);
    // As plain text, a name that holds angle brackets is shown as it is and not read as markup.
    source_->setTextFormat(Qt::PlainText);
    source_->setWordWrap(false);
    // One line: a long name is cut, never widening the pill.
    source_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    source_->setMinimumWidth(0);
    sourceColumn->addWidget(source_);
    ready_->row->addLayout(sourceColumn, 1);
    microphoneButton_ = new PillButton(
        QSize(28, 28), symbol,
        [](const PillButton& button) {
            const bool on = button.isChecked();
            return PillButton::Looks {on ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash"),
                on ? accent(button.palette()) : Looks::secondary(button.palette())};
        },
        ready_);
    microphoneButton_->setCheckable(true);
    microphoneButton_->setAccessibleName(QStringLiteral("Include your microphone"));
    // Uses clicked() for the same reason as the captions button: refresh() sets the check mark
    // without calling back into the model.
    connect(microphoneButton_, &QAbstractButton::clicked, this, [this](bool on) { model_.setIncludesMicrophone(on); });
    ready_->row->addWidget(microphoneButton_, 0, Qt::AlignVCenter);
    readyOpenButton_ = new PillButton(QSize(22, 28), small, openLooks, ready_);
    readyOpenButton_->setToolTip(QStringLiteral("More options in Glanceway"));
    readyOpenButton_->setAccessibleName(QStringLiteral("Show Glanceway"));
    connect(readyOpenButton_, &QAbstractButton::clicked, this, [this] {
        if (open_) open_();
    });
    ready_->row->addWidget(readyOpenButton_, 0, Qt::AlignVCenter);
    closeButton_ = new PillButton(
        QSize(22, 28), small,
        [](const PillButton& button) {
            return PillButton::Looks {QStringLiteral("xmark"), Looks::secondary(button.palette())};
        },
        ready_);
    closeButton_->setToolTip(QStringLiteral("Close"));
    closeButton_->setAccessibleName(QStringLiteral("Close"));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });
    ready_->row->addWidget(closeButton_, 0, Qt::AlignVCenter);
    column->addWidget(ready_);

    captions_ = new CaptionBox(this);
    captionsRow_ = new CaptionsRow(captions_, this);
    column->addWidget(captionsRow_);

    auto* holder = new QWidget(this);
    auto* held = new QVBoxLayout(holder);
    held->setContentsMargins(padding, 0, padding, padding);
    // The card needs a notice to be built. This one only fills the place: refresh() sets the real
    // notice before it opens the row.
    notice_ = new NoticeCard(Notice::noSound(), model_, holder);
    held->addWidget(notice_);
    // The card is drawn scaled from its top edge only while it comes or goes.
    noticeScale_ = new ScaledFade(ScaledFade::Origin::top, holder);
    // Left off at rest, so that the card is painted directly instead of through the effect;
    // followNoticeRow() turns it on. The effect sits on the holder and not on the card, so the
    // margins the glow reaches into are scaled along with it.
    noticeScale_->setEnabled(false);
    holder->setGraphicsEffect(noticeScale_);
    noticeRow_ = new RevealRow(holder, gap, noticeMs, this);
    outer->addWidget(noticeRow_);
    // The pill's padding below, as far as the notice's row does not bring it.
    foot_ = new QSpacerItem(0, padding, QSizePolicy::Minimum, QSizePolicy::Fixed);
    outer->addItem(foot_);
    // Two signals are needed: valueChanged() follows the steps of the motion, and stateChanged()
    // catches its start and end, where isMoving() changes and with it the choice of scale.
    connect(noticeRow_->motion(), &QVariantAnimation::valueChanged, this, &RecordingPill::followNoticeRow);
    connect(noticeRow_->motion(), &QAbstractAnimation::stateChanged, this, &RecordingPill::followNoticeRow);
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, &RecordingPill::followNoticeRow);

    // The badge is rebuilt twice a second from the moment the bar is built.
    ticker_ = clock_.ticks->repeating(0.5, [this] { tick(); });
    ticker_->start();
    // Without an event this sets the label fonts and colours for the first time.
    changeEvent(nullptr);
}

void RecordingPill::tick()
{
    badge_->setPaused(model_.phase() == Phase::paused);
    // The elapsed time is asked from the model for the present moment and not counted up here, so
    // a late or missed tick does not make the badge drift.
    badge_->setElapsed(model_.elapsed(clock_.clock->monotonic()));
}

// Writes the whole state from the model whatever has changed, so signals may come in any order and
// a repeated call ends in the same state. `change` only decides which row may move with an
// animation.
void RecordingPill::refresh(Change change)
{
    const auto phase = model_.phase();
    // Exactly one of the two bars is shown: the ready bar stands for all phases other than
    // recording and paused.
    const bool running = phase == Phase::recording || phase == Phase::paused;
    controls_->setVisible(running);
    ready_->setVisible(!running);

    // Brings the badge up to date at once; otherwise a pause would show only at the next tick, up
    // to half a second later.
    tick();
    const bool paused = phase == Phase::paused;
    pauseButton_->setToolTip(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pauseButton_->setAccessibleName(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pauseButton_->update();

    const bool captionsOn = model_.showsCaptions();
    captionsButton_->setChecked(captionsOn);
    captionsButton_->setToolTip(
        captionsOn ? QStringLiteral("Hide live captions") : QStringLiteral("Show live captions"));
    const bool microphone = model_.includesMicrophone();
    microphoneButton_->setChecked(microphone);
    microphoneButton_->setToolTip(
        microphone ? QStringLiteral("Your microphone is included") : QStringLiteral("Include your microphone"));

    const QString name = QString::fromStdString(model_.sourceName());
    source_->setText(name);
    source_->setToolTip(QString());

    const QString heard = QString::fromStdString(model_.lastHeard());
    // Set even while the captions are closed, so the row opens on the latest words. The
    // placeholder stands in as long as nothing has been heard.
    captions_->setText(heard.isEmpty() ? placeholder : heard, heard.isEmpty());
    // Only turning captions on or off moves the box; a change of phase sets it at once. Any
    // other change leaves a motion on its way.
    if (const bool shown = running && captionsOn; shown != captionsRow_->isShown())
        captionsRow_->setShown(shown, change == Change::captions);

    // A going notice keeps its words while it fades.
    const auto& notice = model_.notice();
    if (notice) notice_->setNotice(*notice);
    if (notice.has_value() != noticeRow_->isShown()) noticeRow_->setShown(notice.has_value(), change == Change::notice);
    // Called directly as well, so that the scale and the foot are right when the row has changed
    // without a motion.
    followNoticeRow();
    updateGeometry();
    emit layoutChanged();
}

void RecordingPill::followNoticeRow()
{
    // The card grows from 0.9 of its size as its row opens and shrinks back as it closes.
    const qreal open = noticeRow_->openness();
    // Half open, the scale is 0.9 + 0.1 * 0.5 = 0.95. A row at rest gives 1, closed or open, which
    // turns the effect off below.
    const qreal scale = noticeRow_->isMoving() ? noticeStartScale + (1 - noticeStartScale) * open : 1.0;
    noticeScale_->set(1, scale);
    noticeScale_->setEnabled(scale < 1);
    // The notice's holder brings its own padding below the card, so the foot gives way as the row
    // opens. With a padding of 12, a row a quarter open leaves a foot of 9, and a fully open one
    // leaves 0.
    const int foot = int(std::lround((1 - open) * padding));
    // This runs at the steps of the motion, and the rounded foot often stays the same, which then
    // costs no new layout. When it does change, the layout has to be invalidated by hand, because
    // changeSize() does not tell it.
    if (foot_->sizeHint().height() != foot) {
        foot_->changeSize(0, foot, QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout()->invalidate();
    }
}

QWidget* RecordingPill::controls() const { return controls_; }

QWidget* RecordingPill::ready() const { return ready_; }

QWidget* RecordingPill::captions() const { return captions_; }

RevealRow* RecordingPill::captionsRow() const { return captionsRow_; }

// A scale left in the effect has no meaning while it is off, so 1 is given instead.
qreal RecordingPill::noticeScale() const { return noticeScale_->isEnabled() ? noticeScale_->scale() : 1.0; }

QVariantAnimation* RecordingPill::captionFade() const { return captions_->fade; }

QString RecordingPill::fadingCaption() const { return captions_->leaving(); }

bool RecordingPill::isMoving() const
{
    return captionsRow_->isMoving() || noticeRow_->isMoving()
        || captions_->fade->state() == QAbstractAnimation::Running;
}

QString RecordingPill::captionText() const { return captions_->shown(); }

bool RecordingPill::showsPlaceholder() const { return captions_->isPlaceholder(); }

// The covered area in the pill's coordinates: the bar shown, plus the caption box and the notice
// card, both cut to what their rows have opened. During a motion the result changes from step to
// step, so it has to be asked for again and not kept.
QRegion RecordingPill::outline() const
{
    QRegion region;
    // isVisibleTo() asks whether the part would show if the pill did, so the outline can be had
    // before the pill itself is on screen.
    for (QWidget* part : {static_cast<QWidget*>(controls_), static_cast<QWidget*>(ready_)})
        if (part->isVisibleTo(this))
            region += QRegion(static_cast<Bar*>(part)->shape().toFillPolygon().toPolygon()).translated(part->pos());
    // The rows that come and go show only what they have opened.
    if (captionsRow_->isVisibleTo(this))
        region += QRegion(captions_->shape().toFillPolygon().toPolygon()).translated(captions_->mapTo(this, QPoint()))
            & QRegion(captionsRow_->geometry());
    if (noticeRow_->isVisibleTo(this)) {
        QWidget* holder = noticeRow_->content();
        const QPainterPath card = roundedBox(QRectF(notice_->geometry()), 14);
        // The card's box is in the holder's coordinates. It is scaled there as the effect scales
        // the picture, then moved into the pill's, and last cut to the row. The cut applies to
        // this part alone, since & binds tighter than +=.
        region += QRegion(noticeScale_->transform(QRectF(holder->rect())).map(card).toFillPolygon().toPolygon())
                      .translated(holder->mapTo(this, QPoint()))
            & QRegion(noticeRow_->geometry());
    }
    return region;
}

bool RecordingPill::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Size changes that do not pass through refresh(), such as a moving row or a caption that
    // wraps differently after a resize, arrive as a layout request. It is passed on once the base
    // class has handled it.
    if (event->type() == QEvent::LayoutRequest) emit layoutChanged();
    return handled;
}

void RecordingPill::changeEvent(QEvent* event)
{
    if (event) QWidget::changeEvent(event);
    // A null event, sent by build(), goes on to set the looks; of the real ones only a change of
    // font or palette does.
    if (event && event->type() != QEvent::FontChange && event->type() != QEvent::PaletteChange) return;
    // An event can arrive before build() has made the labels.
    if (!readyTitle_) return;
    readyTitle_->setFont(Looks::font(Looks::TextStyle::caption, font()));
    QPalette secondaryPalette = palette();
    secondaryPalette.setColor(QPalette::WindowText, Looks::secondary(palette()));
    // The palette and the fonts go to the labels and not to the pill, so setting them does not
    // lead back into this method.
    readyTitle_->setPalette(secondaryPalette);
    source_->setFont(TextStyles::weighted(Looks::font(Looks::TextStyle::callout, font()), QFont::Medium));
}

} // namespace Brevitor
