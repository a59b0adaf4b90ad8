/*
 * Lays out a long list of timed rows while keeping widgets only for those near the view. Heights
 * start as estimates from text length, and the running tops made from them let relayout find the
 * rows in view by binary search. relayout then deletes far rows, builds and measures near ones,
 * and corrects the scroll position when heights change. Scrolling, resizing and showing all lead
 * to relayout, and heightForWidth resets the measures when the width changes.
 */
#include "Brevitor/Record/LazyTimedRows.h"

#include "Brevitor/Record/SelectableText.h"
#include "Brevitor/Shell/Looks.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace Brevitor {

// The vectors run parallel to rows_, with one entry per row from the start, so an index is valid
// in all of them. A null in built_ means that the row has no widget now.
LazyTimedRows::LazyTimedRows(std::vector<TimedRows::Row> rows, QWidget* parent)
    : QWidget(parent)
    , rows_(std::move(rows))
    , heights_(rows_.size(), 0)
    , measured_(rows_.size(), false)
    , tops_(rows_.size(), 0)
    , built_(rows_.size(), nullptr)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    lengths_.reserve(rows_.size());
    for (const auto& row : rows_) {
        qsizetype characters = 0, breaks = 0;
        for (const auto& run : row.text) {
            characters += run.text.size();
            breaks += run.text.count(u'\n');
        }
        lengths_.emplace_back(characters, breaks);
    }
    // The lengths must be complete by now: estimate reads them, and sizeHint already reaches it
    // through heightForWidth.
    estimate(std::max(1, sizeHint().width()));
}

int LazyTimedRows::totalHeight() const
{
    // back() on an empty vector is undefined. The last row's height is added without spacing, so
    // no gap trails the list.
    if (rows_.empty()) return 0;
    return tops_.back() + heights_.back();
}

// A row's height from its text's length at this width, until it is built and measured.
void LazyTimedRows::estimate(int width)
{
    const QFont body = Looks::font(Looks::TextStyle::body, font());
    const QFontMetricsF metrics(body);
    const qreal line = metrics.lineSpacing() + TimedRows::lineSpacing;
    const qreal textWidth = std::max<qreal>(1, width - TimedRows::timeWidth - TimedRows::columnSpacing);
    const qreal perLine = std::max<qreal>(1, std::floor(textWidth / std::max<qreal>(1, metrics.averageCharWidth())));
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        // A measured height is exact for the present width and must not be replaced by a guess.
        if (measured_[index]) continue;
        const auto [characters, breaks] = lengths_[index];
        // With 50 characters to a line, 130 characters and one break give 3 + 1 = 4 lines. An
        // empty text still counts as one line.
        const qreal lines = std::max<qreal>(1, std::ceil(characters / perLine) + breaks);
        // The last line has no line gap below it, so one gap is taken off.
        heights_[index] = int(std::ceil(lines * line - TimedRows::lineSpacing));
    }
    recomputeTops();
}

void LazyTimedRows::recomputeTops()
{
    int top = 0;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        // Heights of 40 and 20 with a spacing of 14 put the first three tops at 0, 54 and 88.
        tops_[index] = top;
        top += heights_[index] + spacing;
    }
}

int LazyTimedRows::heightForWidth(int width) const
{
    if (width != laidOutWidth_ && width > 0) {
        // Qt asks for the height through a const method, yet the measures kept for the width have
        // to change here. A width of zero or less leaves them alone and gets the present total.
        auto* self = const_cast<LazyTimedRows*>(this);
        // A new width invalidates every measure; rows in view are measured again when laid out.
        std::fill(self->measured_.begin(), self->measured_.end(), false);
        self->estimate(width);
        for (std::size_t index = 0; index < rows_.size(); ++index)
            if (built_[index]) {
                // Rows that exist are measured at once, so only rows without a widget fall back to
                // estimates.
                self->heights_[index] = built_[index]->heightForWidth(width);
                self->measured_[index] = true;
            }
        self->recomputeTops();
        self->laidOutWidth_ = width;
    }
    return totalHeight();
}

QSize LazyTimedRows::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 480;
    return {width, heightForWidth(width)};
}

QSize LazyTimedRows::minimumSizeHint() const { return {TimedRows::timeWidth * 3, 0}; }

void LazyTimedRows::findArea()
{
    QScrollArea* found = nullptr;
    for (QWidget* up = parentWidget(); up && !found; up = up->parentWidget())
        found = qobject_cast<QScrollArea*>(up);
    if (found == area_) return;
    // The filters and the scroll connection are taken off the old area first, or its scrolling
    // would still lay out these rows.
    if (area_) {
        area_->removeEventFilter(this);
        area_->viewport()->removeEventFilter(this);
        area_->verticalScrollBar()->disconnect(this);
    }
    area_ = found;
    if (!area_) return;
    area_->installEventFilter(this);
    area_->viewport()->installEventFilter(this);
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyTimedRows::relayout);
}

QRect LazyTimedRows::visibleArea() const
{
    // Outside a scroll area, what of it is on screen (nothing before it is shown).
    if (!area_) return visibleRegion().boundingRect();
    const QWidget* viewport = area_->viewport();
    // The viewport's corner in this widget's coordinates: when the widget's top is scrolled 500
    // above the view, the rectangle starts at y 500.
    const QPoint origin = mapFrom(viewport, QPoint(0, 0));
    return QRect(origin, viewport->size());
}

void LazyTimedRows::relayout()
{
    // Resizing the content and setting the scroll bar below both lead back here; the flag turns
    // these nested calls away while tops and widgets are half updated.
    if (relayingOut_ || rows_.empty() || width() <= 0 || !isVisible()) return;
    relayingOut_ = true;
    // A layout may have asked for the height at another width in the meantime; this brings the
    // measures back to the real one.
    heightForWidth(width());
    const QRect view = visibleArea();
    const int top = view.top(), bottom = view.bottom();
    // The first row whose bottom reaches y; the last row when none does.
    const auto firstAt = [&](int y) {
        std::size_t low = 0, high = rows_.size() - 1;
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            // The gap above a row counts towards it: with 40-high rows at 0 and 54, y = 45 finds
            // the second.
            if (tops_[middle] + heights_[middle] < y)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    // What the user looks at: the row at the view's top, and how far into it the view begins.
    const std::size_t anchor = firstAt(std::max(0, top));
    const int intoAnchor = top - tops_[anchor];

    const std::size_t first = firstAt(std::max(0, top - buildMargin));
    std::size_t last = first;
    while (last + 1 < rows_.size() && tops_[last + 1] <= bottom + buildMargin)
        ++last;

    // A row that holds the focus stays, so that its selection and the keys it takes are kept.
    const QWidget* focused = window()->focusWidget();
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (built_[index] && (index < first || index > last) && !built_[index]->isAncestorOf(focused)) {
            delete built_[index];
            built_[index] = nullptr;
            --builtCount_;
        }
    }
    bool changed = false;
    for (std::size_t index = first; index <= last; ++index) {
        // The row is in no layout, so its geometry and its showing are set by hand further down.
        // The filter on its texts lets the scroll keys be taken before the text sees them.
        if (!built_[index]) {
            auto* row = new TimedRows({rows_[index]}, {}, this);
            for (const auto& parts : row->parts())
                parts.text->installEventFilter(this);
            built_[index] = row;
            ++builtCount_;
        }
        if (!measured_[index]) {
            const int measured = built_[index]->heightForWidth(width());
            measured_[index] = true;
            if (measured != heights_[index]) {
                heights_[index] = measured;
                changed = true;
            }
        }
    }
    if (changed) recomputeTops();
    for (std::size_t index = first; index <= last; ++index) {
        built_[index]->setGeometry(0, tops_[index], width(), heights_[index]);
        if (!built_[index]->isVisible()) built_[index]->show();
    }
    if (changed) {
        updateGeometry();
        // Keep the anchor row where the user saw it.
        if (area_) {
            // With an anchor at 108 and the view at 120, the view begins 12 into the row. If a row
            // above grows by 10, the anchor moves to 118 and the shift is 118 + 12 - 120 = 10.
            const int shift = tops_[anchor] + intoAnchor - top;
            if (shift != 0) {
                // The content takes its new height first, because the scroll bar clamps a value to
                // its present range.
                if (auto* content = area_->widget())
                    content->resize(content->width(), content->heightForWidth(content->width()));
                area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->value() + shift);
            }
        }
    }
    relayingOut_ = false;
    // Corrected heights can bring other rows into range, so another pass follows. A pass reports a
    // change only after measuring a row for the first time at this width, so the passes come to an
    // end.
    if (changed) relayout();
}

bool LazyTimedRows::scrollKey(int key)
{
    if (!area_) return false;
    auto* bar = area_->verticalScrollBar();
    switch (key) {
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); return true;
    case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); return true;
    default: return false;
    }
}

bool LazyTimedRows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys with modifiers pass through, so that selecting with Shift and End still works in a
        // text.
        if (key->modifiers() == Qt::NoModifier && scrollKey(key->key())) return true;
    }
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

bool LazyTimedRows::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) findArea();
    return QWidget::event(event);
}

void LazyTimedRows::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void LazyTimedRows::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The parent change event comes only when the direct parent changes; an area put in further up
    // is found here.
    findArea();
    relayout();
}

} // namespace Brevitor
