#pragma once

#include <QAbstractButton>
#include <QPainterPath>
#include <QRegion>
#include <QString>
#include <QWidget>

// After Qt's own headers, which moc needs to have read first.
#include "Brevitor/Record/ViewClock.h"

#include <functional>
#include <memory>

class QLabel;
class QSpacerItem;
class QVariantAnimation;

namespace Brevitor {

class NoticeCard;
class RecordModel;
class RecordingBadge;
class RevealRow;
class ScaledFade;

// A round button of the pill: a symbol in a fixed frame, drawn in the colour and on the fill
// its owner gives for the button's state and palette. It never takes the keyboard focus. To
// accessibility tools it is a button named by its accessible name; a checkable one is a toggle
// whose value reads "On" or "Off".
class PillButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Looks {
        QString symbol;
        QColor colour;
        QColor fill = Qt::transparent; // a circle behind the symbol, when not clear
    };
    using Style = std::function<Looks(const PillButton& button)>;

    // `symbolSide` is the symbol's side in pixels inside the frame.
    PillButton(QSize frame, int symbolSide, Style style, QWidget* parent = nullptr);

    Looks looks() const { return style_(*this); }
    QSize sizeHint() const override { return frame_; }
    QSize minimumSizeHint() const override { return frame_; }
    // "On" or "Off" for a checkable button, else empty.
    QString accessibleValue() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize frame_;
    int symbolSide_;
    Style style_;
};

// The view inside the floating recording pill: while recording or paused, the recording bar
// (badge with the recorded time, live captions, pause or resume, stop, back to the main
// window), below it the latest live caption when captions are on, and below that the model's
// notice; in every other phase the ready bar (start, the picked source, the microphone, back to
// the main window, close). 400 wide: 380 inside a padding of 10. It keeps no state of its own:
// everything follows the model, which every button acts on. The fixed texts read exactly as
// written; the source name and the caption are shown verbatim, as plain text.
//
// Turning captions on or off brings the caption box down from under the bar with a fade, or
// takes it back up, with the captions' spring; a notice comes and goes with a fade and a scale
// from 0.9 at its top edge, with the notice's spring; either way the pill grows and shrinks
// with it. A new caption cross-fades from the words before. A change of phase moves nothing,
// nor does anything move while the pill is hidden or Reduce Motion is on.
class RecordingPill : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 380;
    static constexpr int padding = 10;
    static constexpr int captionLines = 3;
    static inline const QString placeholder = QStringLiteral("Captions appear here as people speak.");
    // The captions' spring: a fifth of a second, barely overshooting.
    static constexpr int captionsMs = 200;
    // The notice's spring: three tenths of a second, without a bounce.
    static constexpr int noticeMs = 300;
    // A new caption's cross-fade, easing out.
    static constexpr int captionFadeMs = 200;
    // Where a coming notice starts, and a going one ends, in size.
    static constexpr qreal noticeStartScale = 0.9;

    // `open` brings the main window forward; `close` hides the pill.
    RecordingPill(RecordModel& model, std::function<void()> open, std::function<void()> close, ViewClock clock = {},
        QWidget* parent = nullptr);
    ~RecordingPill() override;

    RecordModel& model() const { return model_; }

    // The parts, as the layout holds them.
    QWidget* controls() const;
    QWidget* ready() const;
    QWidget* captions() const;
    NoticeCard* noticeCard() const { return notice_; }
    // The rows that bring the caption box and the notice card in and take them away; their
    // motions, for tests to step by hand.
    RevealRow* captionsRow() const;
    RevealRow* noticeRow() const { return noticeRow_; }
    // How large the notice card is drawn, from its top edge: below 1 only while it comes or goes.
    qreal noticeScale() const;
    // The cross-fade from one caption to the next, and what it fades out (empty once it ended).
    QVariantAnimation* captionFade() const;
    QString fadingCaption() const;
    // Whether any of the pill's motions runs.
    bool isMoving() const;
    RecordingBadge* badge() const { return badge_; }
    PillButton* captionsButton() const { return captionsButton_; }
    PillButton* pauseButton() const { return pauseButton_; }
    PillButton* stopButton() const { return stopButton_; }
    PillButton* openButton() const { return openButton_; }
    QAbstractButton* startButton() const { return startButton_; }
    QLabel* sourceLabel() const { return source_; }
    PillButton* microphoneButton() const { return microphoneButton_; }
    PillButton* readyOpenButton() const { return readyOpenButton_; }
    PillButton* closeButton() const { return closeButton_; }
    // The caption box's text as shown: at most three lines, the last cut with an ellipsis.
    QString captionText() const;
    bool showsPlaceholder() const;

    // The outline of what the pill draws (the bar's capsule, the caption box, the notice card),
    // for a window that cannot be translucent.
    QRegion outline() const;

signals:
    // The pill's content changed size.
    void layoutChanged();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Bar;
    class StartButton;
    class CaptionBox;
    class CaptionsRow;

    // What changed in the model: the captions and the notice bring their own motions.
    enum class Change { other, captions, notice };

    void build();
    void refresh(Change change = Change::other);
    void tick();
    void followNoticeRow();

    RecordModel& model_;
    std::function<void()> open_;
    std::function<void()> close_;
    ViewClock clock_;
    std::unique_ptr<ViewTimer> ticker_;

    Bar* controls_ = nullptr;
    RecordingBadge* badge_ = nullptr;
    PillButton* captionsButton_ = nullptr;
    PillButton* pauseButton_ = nullptr;
    PillButton* stopButton_ = nullptr;
    PillButton* openButton_ = nullptr;
    Bar* ready_ = nullptr;
    QAbstractButton* startButton_ = nullptr;
    QLabel* readyTitle_ = nullptr;
    QLabel* source_ = nullptr;
    PillButton* microphoneButton_ = nullptr;
    PillButton* readyOpenButton_ = nullptr;
    PillButton* closeButton_ = nullptr;
    CaptionBox* captions_ = nullptr;
    CaptionsRow* captionsRow_ = nullptr;
    NoticeCard* notice_ = nullptr;
    RevealRow* noticeRow_ = nullptr;
    ScaledFade* noticeScale_ = nullptr;
    QSpacerItem* foot_ = nullptr;
};

} // namespace Brevitor
