/*
 * Shows what a recording will take in and lets the user choose the microphone and the summary
 * style, with two hints that slide in and out. Data runs in a circle: a control writes to the
 * model, the model's change signal calls refresh(), and refresh() sets the controls and hints from
 * the model. Whether the source can be watched or is a file is kept here and comes in through the
 * setters. Fonts, colours and the source icon are handled apart, in applyLooks(), which runs again
 * when the font or palette changes.
 */
#include "Brevitor/Record/QualityPicker.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Record/RevealRow.h"
#include "Brevitor/Shell/Looks.h"
#include "Brevitor/Shell/RoundedPanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Brevitor {

namespace {

using BrevitorKit::SummaryStyle;

// The stack's spring when the microphone or the summary changes: quick and hardly bouncing.
constexpr int stackMs = 150;
// The space between the rows of the stack.
constexpr int spacing = 10;

// One segment of a segmented choice: its text, on the selection colour when checked.
class Segment final : public QAbstractButton {
public:
    Segment(const QString& text, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The extra 24 and 8 leave 12 beside the text and 4 above and below it; the outer 2 on
        // each side lie outside the painted box.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isChecked()) {
            QPainterPath shape;
            shape.addRoundedRect(box, 5, 5);
            // The Active group is named outright so that the choice keeps its full colour while
            // the window is inactive.
            painter.fillPath(shape, palette().color(QPalette::Active, QPalette::Highlight));
        }
        if (hasFocus()) {
            QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
            ring.setAlphaF(isChecked() ? 1.0f : 0.6f);
            // On a checked segment a ring in the selection colour would vanish into the fill, so
            // it takes the text colour there.
            painter.setPen(QPen(isChecked() ? palette().color(QPalette::HighlightedText) : ring, 1.5));
            painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        }
        painter.setPen(
            palette().color(QPalette::Active, isChecked() ? QPalette::HighlightedText : QPalette::ButtonText));
        // Set after the fill and the ring, so pressing dims the text alone.
        painter.setOpacity(isDown() ? 0.75 : 1);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

QualityPicker::QualityPicker(RecordModel& model, bool canWatch, bool isFile, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , canWatch_(canWatch)
    , isFile_(isFile)
{
    // Each row brings the space above it, so a row that comes or goes takes its space along.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* source = new QHBoxLayout();
    source->setSpacing(5);
    source->addStretch(1);
    sourceIcon_ = new QLabel(this);
    source->addWidget(sourceIcon_, 0, Qt::AlignVCenter);
    sourceText_ = new QLabel(this);
    sourceText_->setTextFormat(Qt::PlainText);
    source->addWidget(sourceText_, 0, Qt::AlignVCenter);
    source->addStretch(1);
    column->addLayout(source);

    microphoneRow_ = new QWidget(this);
    auto* microphoneLine = new QVBoxLayout(microphoneRow_);
    microphoneLine->setContentsMargins(0, spacing + 2, 0, 0);
    microphone_ = new QCheckBox(microphoneText, microphoneRow_);
    microphoneLine->addWidget(microphone_, 0, Qt::AlignHCenter);
    column->addWidget(microphoneRow_);

    headphones_ = hintLabel(headphonesHint, this);
    headphonesRow_ = new RevealRow(headphones_, spacing, stackMs, this);
    column->addWidget(headphonesRow_);

    // This space belongs to no row, because the summary line below it stays whatever the source or
    // the hints.
    column->addSpacing(spacing + 4);
    auto* summary = new QHBoxLayout();
    summary->setSpacing(8);
    summary->addStretch(1);
    summaryLabel_ = new QLabel(QStringLiteral("Summary"), this);
    summary->addWidget(summaryLabel_, 0, Qt::AlignVCenter);
    // The frame that holds the segments side by side.
    segments_ = new RoundedPanel(
        7, [](const QPalette& palette) { return palette.color(QPalette::Button); }, Looks::separator, this);
    segments_->setAccessibleName(QStringLiteral("Summary"));
    auto* segmentRow = new QHBoxLayout(segments_);
    segmentRow->setContentsMargins(1, 1, 1, 1);
    segmentRow->setSpacing(0);
    chapters_ = new Segment(QStringLiteral("Chapters"), segments_);
    minutes_ = new Segment(QStringLiteral("Meeting minutes"), segments_);
    segmentRow->addWidget(chapters_);
    segmentRow->addWidget(minutes_);
    summaryLabel_->setBuddy(chapters_);
    // The group is exclusive by default, so clicking one segment unchecks the other. Both are
    // unchecked until refresh() reads the model.
    group_ = new QButtonGroup(this);
    group_->addButton(chapters_);
    group_->addButton(minutes_);
    for (auto* segment : {chapters_, minutes_})
        segment->installEventFilter(this);
    summary->addWidget(segments_, 0, Qt::AlignVCenter);
    summary->addStretch(1);
    column->addLayout(summary);

    minutesCall_ = hintLabel(minutesHint, this);
    minutesRow_ = new RevealRow(minutesCall_, spacing, stackMs, this);
    column->addWidget(minutesRow_);

    // toggled also fires when code changes the box, so refresh() has to silence it. The segments
    // use clicked, which setChecked() does not emit, so they need no such guard.
    connect(microphone_, &QCheckBox::toggled, this, [this](bool on) { model_.setIncludesMicrophone(on); });
    connect(chapters_, &QAbstractButton::clicked, this, [this] { model_.setFormat(SummaryStyle::chapters); });
    connect(minutes_, &QAbstractButton::clicked, this, [this] { model_.setFormat(SummaryStyle::meeting); });
    // Only these two changes move the stack; a change of source sets it at once.
    connect(&model_, &RecordModel::includesMicrophoneChanged, this, [this] { refresh(true); });
    connect(&model_, &RecordModel::formatChanged, this, [this] { refresh(true); });

    applyLooks();
    refresh();
}

void QualityPicker::setCanWatch(bool canWatch)
{
    if (canWatch == canWatch_) return;
    canWatch_ = canWatch;
    // The source icon is set in applyLooks(), the source text in refresh(), so a change here needs
    // both.
    applyLooks();
    refresh();
}

void QualityPicker::setIsFile(bool isFile)
{
    if (isFile == isFile_) return;
    isFile_ = isFile;
    refresh();
}

// Brings the controls and hints in line with the model and the two source flags. It writes nothing
// back to the model, so the model's own signals can call it without starting a loop; `moving` is
// passed on to the hint rows alone.
void QualityPicker::refresh(bool moving)
{
    sourceText_->setText(
        canWatch_ ? QStringLiteral("Listens and reads what's on screen") : QStringLiteral("Listens to the recording"));
    const bool microphone = model_.includesMicrophone();
    {
        // Without the blocker, setChecked() would send the value just read back to the model
        // through toggled.
        const QSignalBlocker quiet(microphone_);
        microphone_->setChecked(microphone);
    }
    microphoneRow_->setVisible(!isFile_);

    // Another style than these two leaves both segments unchecked.
    const SummaryStyle format = model_.format();
    // An exclusive group refuses to uncheck its checked button. Were it left on, a change from
    // chapters to a third style would leave Chapters checked.
    group_->setExclusive(false);
    chapters_->setChecked(format == SummaryStyle::chapters);
    minutes_->setChecked(format == SummaryStyle::meeting);
    group_->setExclusive(true);

    // The hints never show together, since one needs the microphone on and the other needs it off.
    // With meeting minutes chosen, microphone on shows the headphones hint and off shows the
    // minutes hint; with chapters and the microphone off, or for a file, neither shows.
    headphonesRow_->setShown(microphone && !isFile_, moving);
    minutesRow_->setShown(format == SummaryStyle::meeting && !microphone && !isFile_, moving);
}

bool QualityPicker::showsHeadphonesHint() const { return headphonesRow_->isShown(); }

bool QualityPicker::showsMinutesHint() const { return minutesRow_->isShown(); }

bool QualityPicker::eventFilter(QObject* watched, QEvent* event)
{
    // The arrow keys move the choice from one segment to the next, as in any segmented control.
    if (event->type() == QEvent::KeyPress && (watched == chapters_ || watched == minutes_)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QAbstractButton* next = nullptr;
        if (key == Qt::Key_Right || key == Qt::Key_Down) next = minutes_;
        if (key == Qt::Key_Left || key == Qt::Key_Up) next = chapters_;
        // The choice doesn't wrap: Right on the second segment stays there, and the key is still
        // consumed. The click goes through the same path as the mouse and is left out when the
        // segment is already checked, so the model isn't set again. With neither checked, Left on
        // the first segment still chooses it.
        if (next) {
            next->setFocus(Qt::TabFocusReason);
            if (!next->isChecked()) next->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QualityPicker::applyLooks()
{
    // Both fonts are derived from this widget's own font, not from the children's, so repeated
    // calls don't build on an earlier result.
    const QFont callout = Looks::font(Looks::TextStyle::callout, font());
    const QFont caption = Looks::font(Looks::TextStyle::caption, font());
    const QColor secondary = Looks::secondary(palette());
    for (QWidget* widget : std::initializer_list<QWidget*> {sourceText_, microphone_, headphones_, minutesCall_}) {
        widget->setFont(widget == headphones_ || widget == minutesCall_ ? caption : callout);
        QPalette colours = widget->palette();
        // Both text roles are set, so the colour holds whichever of them the style uses for a
        // label or a check box.
        colours.setColor(QPalette::WindowText, secondary);
        colours.setColor(QPalette::ButtonText, secondary);
        widget->setPalette(colours);
    }
    // The icon is as tall as a line of the callout font. The pixmap is asked for at the screen's
    // pixel ratio: a side of 16 at ratio 2 asks for 32 pixels, so it stays sharp.
    const int side = QFontMetrics(callout).height();
    sourceIcon_->setPixmap(Looks::icon(sourceSymbol(), secondary).pixmap(QSize(side, side), devicePixelRatioF()));
    sourceIcon_->setFixedSize(side, side);
}

void QualityPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A change event may come while the constructor is still building. minutesCall_ is the last
    // made of the widgets applyLooks() touches, so once it is set the others exist too. Keep that
    // order when adding a widget there.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) && minutesCall_) applyLooks();
}

} // namespace Brevitor
