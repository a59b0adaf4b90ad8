/*
 * Lays the pictures out as buttons in one row inside a scroll area and keeps the strip's fixed
 * height in step with that row. When a decoding ends, the button takes its new size and the layout
 * resizes the row; the event filter sees this and calls fitHeight(). The buttons paint nothing
 * themselves: the thumbnail inside draws the face and the focus border.
 */
#include "Brevitor/Record/PictureStrip.h"

#include "Brevitor/Platform/Desktop/Desktop.h"
#include "Brevitor/Record/PictureThumbnail.h"

#include "BrevitorKit/Input/Transcript.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>

namespace Brevitor {

// picture_ is declared before thumbnail_, so its url is ready here, while the parameter has
// already been moved from.
PictureStrip::Item::Item(NotePicture picture, QWidget* parent)
    : QAbstractButton(parent)
    , picture_(std::move(picture))
    , thumbnail_(new PictureThumbnail(picture_.url, this))
{
    thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const QString at = QString::fromStdString(BrevitorKit::Transcript::timestamp(picture_.time));
    setToolTip(QStringLiteral("Shown at ") + at + QStringLiteral(". Click to open it full size."));
    setAccessibleName(QStringLiteral("Picture of the screen at ") + at);
    connect(this, &QAbstractButton::clicked, this, [this] { desktop().openFile(picture_.url); });
    // The width follows the decoded shape: the 16:9 placeholder is 196 wide at height 110, a 4:3
    // picture 147.
    connect(thumbnail_, &PictureThumbnail::loaded, this, [this] {
        updateGeometry();
        resize(sizeHint());
    });
    resize(sizeHint());
}

QSize PictureStrip::Item::sizeHint() const { return thumbnail_->sizeHint(); }

// QAbstractButton leaves this pure virtual, so it needs a body even though the child does the
// drawing.
void PictureStrip::Item::paintEvent(QPaintEvent*) { }

void PictureStrip::Item::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    thumbnail_->setFocusShown(true);
}

void PictureStrip::Item::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    thumbnail_->setFocusShown(false);
}

void PictureStrip::Item::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    thumbnail_->setGeometry(rect());
}

PictureStrip::PictureStrip(std::vector<NotePicture> pictures, QWidget* parent)
    : QScrollArea(parent)
    , pictures_(std::move(pictures))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps the size its layout fixes instead of being stretched to the viewport, so it
    // can grow wider and scroll.
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    auto* line = new QWidget;
    line->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->setSizeConstraint(QLayout::SetFixedSize);
    for (const auto& picture : pictures_) {
        auto* item = new Item(picture, line);
        row->addWidget(item, 0, Qt::AlignVCenter);
        items_.push_back(item);
    }
    setWidget(line);
    line->installEventFilter(this);
    fitHeight();
}

QSize PictureStrip::sizeHint() const
{
    const QSize line = widget()->sizeHint();
    return {line.width(), height()};
}

QSize PictureStrip::minimumSizeHint() const { return {0, height()}; }

bool PictureStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::Resize) fitHeight();
    // QScrollArea watches its widget through this same filter to update the scroll bars, so the
    // event has to go on to it.
    return QScrollArea::eventFilter(watched, event);
}

void PictureStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitHeight();
}

// As tall as the thumbnails, and the scroll bar's height more while it shows.
void PictureStrip::fitHeight()
{
    // An empty strip still gets 110. Two placeholders need 196 + 8 + 196 = 400: a strip 400 wide
    // shows no bar, one 399 wide adds its height.
    const int content = std::max(PictureThumbnail::thumbnailHeight, widget()->sizeHint().height());
    const bool scrolls = widget()->sizeHint().width() > width();
    const int wanted = content + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0);
    // setFixedHeight() can come back here through resizeEvent(); the second pass finds the height
    // already right and stops.
    if (height() != wanted || minimumHeight() != wanted) {
        setFixedHeight(wanted);
        updateGeometry();
    }
}

} // namespace Brevitor
