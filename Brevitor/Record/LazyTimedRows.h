#pragma once

#include "Brevitor/Record/TimedRows.h"

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <vector>

class QScrollArea;

namespace Brevitor {

// Timed rows built only as they come into view: each row, 14 below the one before, is a
// one-row TimedRows without pictures, so it looks and selects exactly like one. Only the rows in
// the scroll area's view and a margin around it exist as widgets, and the row that holds the
// focus. Rows not built yet count with
// an estimated height, corrected when they are built; a correction above the view moves the
// scroll position with it, so what the user looks at stays where it is. Page Up, Page Down,
// Home and End scroll the area. Lives inside a QScrollArea (found among its ancestors).
class LazyTimedRows : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = TimedRows::rowSpacing;
    // How far beyond the view, above and below, rows are built ahead.
    static constexpr int buildMargin = 300;

    explicit LazyTimedRows(std::vector<TimedRows::Row> rows, QWidget* parent = nullptr);

    const std::vector<TimedRows::Row>& rows() const { return rows_; }
    // The row at `position` when it is built; null otherwise.
    TimedRows* builtRow(std::size_t position) const { return built_.at(position); }
    std::size_t builtCount() const { return builtCount_; }
    // The top of the row at `position`, and the whole height, as things stand.
    int rowTop(std::size_t position) const { return tops_.at(position); }
    int totalHeight() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void findArea();
    void relayout();
    void estimate(int width);
    void recomputeTops();
    // The part of the rows the scroll area shows, in this widget's coordinates.
    QRect visibleArea() const;
    bool scrollKey(int key);

    std::vector<TimedRows::Row> rows_;
    // Each row's characters and line breaks, counted once for the estimates.
    std::vector<std::pair<qsizetype, qsizetype>> lengths_;
    std::vector<int> heights_;
    std::vector<bool> measured_;
    std::vector<int> tops_;
    std::vector<TimedRows*> built_;
    std::size_t builtCount_ = 0;
    int laidOutWidth_ = -1;
    bool relayingOut_ = false;
    QPointer<QScrollArea> area_;
};

} // namespace Brevitor
