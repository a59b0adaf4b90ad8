#pragma once

// The parts of the history window: the list with its search row and rows. Private to the
// history window, which alone builds them; its tests reach them through it.

#ifndef Q_MOC_RUN
#include "Brevitor/History/HistoryDates.h"
#include "Brevitor/History/HistoryDeleteConfirmation.h"
#include "Brevitor/Record/ViewClock.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/History/HistoryEntry.h"
#endif

#include <QAbstractListModel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace Brevitor {

class HistoryModel;

// One row of the list as it is drawn: the source's symbol in its tile, the title and the meta
// line, each on one line, and the chevron. Its texts are made when the row is built, so the
// relative date does not advance while the list stays as it is.
struct HistoryRow {
    BrevitorKit::UUID id;
    QString symbol;
    // Line breaks made spaces: the row has one line for it.
    QString title;
    QString meta;

    static constexpr int inset = 14;
    static constexpr int padding = 10;
    static constexpr int tile = 28;
    static constexpr qreal tileRadius = 7;
    static constexpr double tileOpacity = 0.06;
    static constexpr int spacing = 12;
    static constexpr int lineSpacing = 2;
    static constexpr int leastGap = 8;
    // Where a divider starts: the inset, the tile and the spacing.
    static constexpr int dividerInset = inset + tile + spacing;

    static HistoryRow make(const BrevitorKit::HistoryEntry& entry, const HistoryDates& dates);

    // The title, ", " and the meta line.
    QString accessibleName() const { return title + QStringLiteral(", ") + meta; }

    // Every row is this high in `font`, the list's.
    static int height(const QFont& font);
    // The row in `box`, over a tint of the text colour at `tint` (none at 0), laid out from the
    // leading edge of `direction`.
    static void paint(QPainter& painter, const QRect& box, const HistoryRow& row, const QPalette& palette,
        const QFont& font, Qt::LayoutDirection direction, double tint);
    // Where the title and the meta line are drawn in a row of `box`.
    static QRect titleBox(const QRect& box, const QFont& font, Qt::LayoutDirection direction);
    static QRect metaBox(const QRect& box, const QFont& font, Qt::LayoutDirection direction);
};

// The rows as a list model: one column, the title as its text, the title and the meta line
// read to assistive technology.
class HistoryRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { rowRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<HistoryRow> rows);
    const std::vector<HistoryRow>& rows() const { return rows_; }
    const HistoryRow* row(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<HistoryRow> rows_;
};

// The rows' highlight: the text colour at 0.08 while a row is pressed, else at 0.04 while the
// pointer is over it, else none. Pressed wins over hovering.
class RowButtonStyle : public QObject {
    Q_OBJECT

public:
    static constexpr double hoverTint = 0.04;
    static constexpr double pressTint = 0.08;

    using QObject::QObject;

    // The row under the pointer, and the row held down; -1 for none.
    int hovering() const { return hovering_; }
    int pressed() const { return pressed_; }
    void setHovering(int row);
    void setPressed(int row);

    // The tint of that row now.
    double tint(int row) const;

signals:
    void changed();

private:
    int hovering_ = -1;
    int pressed_ = -1;
};

// The rows in one rounded panel: a list view as tall as its rows, inside the list's scroll
// area, so that the title and the search row scroll away with them. A click or Return opens a
// row; Up and Down move between rows; the context menu (right click, Shift+F10, the Menu key)
// holds "Delete…".
class HistoryRowsView : public QListView {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 12;
    static constexpr double fillOpacity = 0.04;

    HistoryRowsView(HistoryRows* rows, QWidget* parent = nullptr);

    HistoryRows* rows() const { return rows_; }
    RowButtonStyle* rowStyle() const { return style_; }
    // Where row `index` lies in the view.
    QRect rowRect(int index) const;
    int rowHeight() const;

signals:
    void opened(int row);
    void menuAsked(int row, QPoint global);

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Delegate;

    void fitHeight();
    int rowAt(QPoint point) const;

    HistoryRows* rows_;
    RowButtonStyle* style_;
};

// The list of the History section: the title "History", the search row, the rows or an empty
// state, and the model's failure text, in one column at most 620 wide in a vertical scroll area.
// A search runs 0.2 s after the list comes on screen and after each change of the search text;
// a request for the search field (the model's wantsSearch) moves the focus there.
class HistoryList : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int columnWidth = 620;
    static constexpr int margin = 24;
    static constexpr int spacing = 16;
    static constexpr double searchPause = 0.2;
    static constexpr qreal searchRadius = 10;
    static constexpr double searchOpacity = 0.05;
    static constexpr int emptyGap = 40;

    HistoryList(HistoryModel& history, ViewClock clock, HistoryDates dates, QWidget* parent = nullptr);
    ~HistoryList() override;

    // The entry waiting for the delete confirmation; the confirmation is up while it is set.
    const std::optional<BrevitorKit::HistoryEntry>& pendingDelete() const { return pendingDelete_; }
    // Whether the search field holds the keyboard focus.
    bool searching() const;

    QLabel* titleLabel() const { return title_; }
    QLineEdit* searchField() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    HistoryRowsView* rowsView() const { return rows_; }
    // The empty state, while there are no rows, with its title and description.
    QWidget* emptyState() const { return empty_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyDescription() const { return emptyDescription_; }
    QString emptySymbol() const;
    QLabel* problemLabel() const { return problem_; }
    // The context menu of a row while it is up, and the delete confirmation.
    QMenu* contextMenu() const { return menu_; }
    HistoryDeleteConfirmation* deleteConfirmation() const { return confirmation_; }
    // The search pause: running while a search waits.
    bool searchPending() const;

    // Opens the context menu of `row` at `global`, as a right click or the keyboard does.
    void openMenu(int row, QPoint global);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refreshRows();
    void refreshQuery();
    void refreshProblem();
    void refreshEmpty();
    void takeSearchFocus();
    void open(int row);
    void askToDelete(const BrevitorKit::HistoryEntry& entry);
    void followCurrent();

    HistoryModel& history_;
    ViewClock clock_;
    HistoryDates dates_;
    std::unique_ptr<ViewTimer> pause_;
    std::optional<BrevitorKit::HistoryEntry> pendingDelete_;

    QLabel* title_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    HistoryRows* model_ = nullptr;
    HistoryRowsView* rows_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* emptySymbol_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyDescription_ = nullptr;
    QLabel* problem_ = nullptr;
    QPointer<QMenu> menu_;
    QPointer<HistoryDeleteConfirmation> confirmation_;
};

} // namespace Brevitor
