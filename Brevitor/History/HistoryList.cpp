/*
 * Shows the history as a scrolling page: a title, a search field, the summaries as clickable rows,
 * and texts for an empty result or a failure. HistoryModel holds the state: its signals lead to
 * the refresh methods, which rebuild the rows and update the widgets, while typing, clicks and
 * menu choices go back to it as calls. HistoryRowsView turns mouse and keyboard input into the
 * signals opened and menuAsked, whose row index HistoryList maps to an entry's id. Reloads go
 * through one timer, pause_, started when the list is shown or when the query changes while it is
 * visible.
 */
#include "Brevitor/History/HistoryList.h"

#include "Brevitor/History/HistoryDeleteConfirmation.h"
#include "Brevitor/History/HistoryLabels.h"
#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/Shell/ElidedLabel.h"
#include "Brevitor/Shell/Looks.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace Brevitor {

namespace {

using BrevitorKit::HistoryEntry;

// What a row or an empty state may show of a text: past this it is cut before it is elided,
// so a huge title or search text costs no more to draw than a long one.
constexpr qsizetype shownLength = 2000;

// The size is passed along, so a zero byte inside the text does not end it early.
QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// The text on one line: line breaks, tabs and other control characters become spaces, and a
// long text is cut, never inside a surrogate pair.
QString oneLine(QString line)
{
    if (line.size() > shownLength) {
        qsizetype end = shownLength;
        // A high surrogate at index 1999 has its partner at 2000, beyond the cut. The end then
        // moves to 1999, so the whole character goes instead of leaving half of it.
        if (line.at(end - 1).isHighSurrogate()) --end;
        line.truncate(end);
    }
    for (auto& character : line) {
        // Characters are swapped one for one, so the length stays the same and a carriage return
        // with a line feed becomes two spaces.
        const auto category = character.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            character = QLatin1Char(' ');
    }
    return line;
}

QFont captionFont(const QFont& font) { return Looks::font(Looks::TextStyle::caption, font); }

QFont chevronFont(const QFont& font) { return TextStyles::weighted(captionFont(font), QFont::DemiBold); }

// The rows' symbols, drawn or from the theme, by name and colour: a row paints often.
const QIcon& symbolIcon(const QString& name, const QColor& colour)
{
    // The colour is part of the key, so a palette change leads to new icons rather than stale
    // ones. A new key that finds more than 64 icons empties the map first, which ends any
    // reference returned earlier: use the result at once and don't keep it.
    static std::map<std::pair<QString, QRgb>, QIcon> icons;
    const auto key = std::make_pair(name, colour.rgba());
    auto found = icons.find(key);
    if (found == icons.end()) {
        if (icons.size() > 64) icons.clear();
        found = icons.emplace(key, Looks::icon(name, colour)).first;
    }
    return found->second;
}

QPainterPath rounded(const QRectF& box, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// A label of one line that elides at its end what does not fit its width.
class OneLineLabel : public ElidedLabel {
public:
    explicit OneLineLabel(QWidget* parent)
        : ElidedLabel(Qt::ElideRight, parent)
    {
        // With the width ignored, a long text cannot widen the column. The label takes the width
        // it is given and elides to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
};

// The bed of the search row: a rounded rectangle of the text colour at a low opacity.
class SearchBed : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(
            rounded(QRectF(rect()), HistoryList::searchRadius), Looks::primary(palette(), HistoryList::searchOpacity));
    }
};

} // namespace

// ---- HistoryRow

HistoryRow HistoryRow::make(const HistoryEntry& entry, const HistoryDates& dates)
{
    // The texts are prepared once here, not at each paint. The relative date is therefore as old
    // as the row and moves on only when the rows are built again.
    HistoryRow row;
    row.id = entry.id;
    row.symbol = text(HistoryLabels::symbol(entry.source));
    row.title = oneLine(text(entry.title));
    row.meta = oneLine(text(HistoryLabels::meta(entry, dates.relative(entry.createdAt))));
    return row;
}

int HistoryRow::height(const QFont& font)
{
    // The taller of the tile and the two text lines sets the height. layOut() uses the same fonts
    // and line spacing, so a change to the lines there must be made here too, or the text outgrows
    // its row.
    const int lines = QFontMetrics(font).height() + lineSpacing + QFontMetrics(captionFont(font)).height();
    return 2 * padding + std::max(tile, lines);
}

namespace {

// The row's boxes laid out from the left; mirrored for a right-to-left layout.
struct RowLayout {
    QRect tile;
    QRect title;
    QRect meta;
    QRect chevron;
};

RowLayout layOut(const QRect& box, const QFont& font)
{
    RowLayout laid;
    const int middle = box.top() + box.height() / 2;
    // The tile, the chevron and the block of text are each centred on the same middle line, so
    // they stay aligned when the font makes the row taller.
    laid.tile
        = QRect(box.left() + HistoryRow::inset, middle - HistoryRow::tile / 2, HistoryRow::tile, HistoryRow::tile);
    const int chevronSide = std::max(QFontMetrics(chevronFont(font)).ascent() - 1, 6);
    // QRect::right() is the last pixel inside the box, hence the + 1. In a box from 0 to 99 with
    // an inset of 10 and a side of 6, the left edge is 99 - 10 - 6 + 1 = 84: the chevron covers 84
    // to 89 and leaves 10 pixels free.
    laid.chevron
        = QRect(box.right() - HistoryRow::inset - chevronSide + 1, middle - chevronSide / 2, chevronSide, chevronSide);
    const int titleHeight = QFontMetrics(font).height();
    const int metaHeight = QFontMetrics(captionFont(font)).height();
    const int top = middle - (titleHeight + HistoryRow::lineSpacing + metaHeight) / 2;
    const int left = laid.tile.right() + 1 + HistoryRow::spacing;
    const int right = laid.chevron.left() - HistoryRow::leastGap;
    // In a very narrow box the chevron's side can lie left of the text's start. The width then
    // stops at 0 instead of going negative.
    const int width = std::max(right - left, 0);
    laid.title = QRect(left, top, width, titleHeight);
    laid.meta = QRect(left, top + titleHeight + HistoryRow::lineSpacing, width, metaHeight);
    return laid;
}

// Reflects the inner box within the outer one and keeps its size. In a box from 0 to 99, an inner
// box from 10 to 29 gets the left edge 0 + 99 - 29 = 70 and covers 70 to 89, so its margin of 10
// changes sides.
QRect mirrored(Qt::LayoutDirection direction, const QRect& box, const QRect& inner)
{
    if (direction == Qt::LeftToRight) return inner;
    return QRect(box.left() + box.right() - inner.right(), inner.top(), inner.width(), inner.height());
}

} // namespace

QRect HistoryRow::titleBox(const QRect& box, const QFont& font, Qt::LayoutDirection direction)
{
    return mirrored(direction, box, layOut(box, font).title);
}

QRect HistoryRow::metaBox(const QRect& box, const QFont& font, Qt::LayoutDirection direction)
{
    return mirrored(direction, box, layOut(box, font).meta);
}

// Draws the tint first and the tile, symbol, texts and chevron over it. The boxes come from
// layOut(), as they do in titleBox() and metaBox(), so those two report where the texts are
// painted. The painter is returned in the state it came in.
void HistoryRow::paint(QPainter& painter, const QRect& box, const HistoryRow& row, const QPalette& palette,
    const QFont& font, Qt::LayoutDirection direction, double tint)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (tint > 0) painter.fillRect(box, Looks::primary(palette, tint));
    const RowLayout laid = layOut(box, font);
    const auto place = [&](const QRect& inner) { return mirrored(direction, box, inner); };

    const QRect tileBox = place(laid.tile);
    painter.fillPath(rounded(QRectF(tileBox), tileRadius), Looks::primary(palette, tileOpacity));
    // The symbol is as tall as a text line, but it leaves at least 8 pixels of the tile's side
    // free, 4 on each edge.
    const int symbolSide = std::min(tile - 8, QFontMetrics(font).height());
    // QRect::center() rounds down for an even size, and the + 1 makes up for it. In a tile from 0
    // to 29 the centre is 14, so a symbol of 16 starts at 14 - 8 + 1 = 7 and ends at 22, with 7
    // pixels free on both sides.
    const QRect symbolBox(
        tileBox.center().x() - symbolSide / 2 + 1, tileBox.center().y() - symbolSide / 2 + 1, symbolSide, symbolSide);
    symbolIcon(row.symbol, Looks::secondary(palette)).paint(&painter, symbolBox);

    const Qt::Alignment leading = (direction == Qt::LeftToRight ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    const QRect titleBox = place(laid.title);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(titleBox, int(leading) | Qt::TextSingleLine,
        QFontMetrics(font).elidedText(row.title, Qt::ElideRight, titleBox.width()));

    const QFont caption = captionFont(font);
    const QRect metaBox = place(laid.meta);
    painter.setFont(caption);
    painter.setPen(Looks::secondary(palette));
    painter.drawText(metaBox, int(leading) | Qt::TextSingleLine,
        QFontMetrics(caption).elidedText(row.meta, Qt::ElideRight, metaBox.width()));

    // The chevron points the way the row opens: to the trailing edge.
    const QString chevron
        = direction == Qt::LeftToRight ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left");
    Symbols::draw(painter, chevron, QRectF(place(laid.chevron)), Looks::tertiary(palette));
    painter.restore();
}

// ---- HistoryRows

void HistoryRows::setRows(std::vector<HistoryRow> rows)
{
    // A reset makes attached views drop their current row and their indexes, which could otherwise
    // point at a different entry. HistoryRowsView also refits its height on it.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Gives nullptr for an index out of range, which the callers rely on. The pointer goes into rows_
// and is good only until the next setRows().
const HistoryRow* HistoryRows::row(int index) const
{
    if (index < 0 || index >= int(rows_.size())) return nullptr;
    return &rows_[std::size_t(index)];
}

// The rows are a flat list: an index of a row has no children, so a valid parent counts 0.
int HistoryRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// The delegate paints from row() and does not ask here. The title as DisplayRole still matters: it
// is what the view's built-in search by typing compares with.
QVariant HistoryRows::data(const QModelIndex& index, int role) const
{
    const HistoryRow* shown = index.isValid() ? row(index.row()) : nullptr;
    if (!shown) return {};
    switch (role) {
    case Qt::DisplayRole: return shown->title;
    case Qt::AccessibleTextRole: return shown->accessibleName();
    case Qt::ToolTipRole: return {};
    default: return {};
    }
}

// ---- RowButtonStyle

void RowButtonStyle::setHovering(int row)
{
    // Mouse moves within one row arrive here again and again. Only a change of row emits
    // changed(), which repaints the viewport.
    if (row == hovering_) return;
    hovering_ = row;
    emit changed();
}

void RowButtonStyle::setPressed(int row)
{
    if (row == pressed_) return;
    pressed_ = row;
    emit changed();
}

double RowButtonStyle::tint(int row) const
{
    // This test has to come first: -1 in pressed_ or hovering_ means no row, and a row of -1 would
    // match it. After it, the press wins over the hover on the same row.
    if (row < 0) return 0;
    if (row == pressed_) return pressTint;
    if (row == hovering_) return hoverTint;
    return 0;
}

// ---- HistoryRowsView

// Paints each row as HistoryRow, with its tint and the divider above it, clipped to the panel.
class HistoryRowsView::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(HistoryRowsView* view)
        : QStyledItemDelegate(view)
        , view_(view)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const HistoryRow* row = view_->rows()->row(index.row());
        if (!row) return;
        painter->save();
        // The clip is the outline of the whole viewport, not of the row, so the round corners cut
        // the tint of the first and last rows while the rows between keep square edges.
        painter->setClipPath(rounded(QRectF(view_->viewport()->rect()), cornerRadius), Qt::IntersectClip);
        const QPalette& palette = view_->palette();
        HistoryRow::paint(*painter, option.rect, *row, palette, view_->font(), option.direction,
            view_->rowStyle()->tint(index.row()));
        // Before every row but the first, a divider from the text's edge to the trailing edge.
        if (index.row() > 0) {
            QRect line(option.rect.left() + HistoryRow::dividerInset, option.rect.top(),
                option.rect.width() - HistoryRow::dividerInset, 1);
            // The divider is laid out from the left and then mirrored: in a row from 0 to 299 with
            // an inset of 50 it runs from 50 to 299, or from 0 to 249 right to left.
            line = mirrored(option.direction, option.rect, line);
            painter->fillRect(line, Looks::separator(palette));
        }
        // The keyboard's row, while the rows hold the focus.
        if (view_->hasFocus() && view_->currentIndex() == index) {
            // The base class's paint is never called, so this ring is the only sign of the current
            // row. It is inset by 2 pixels to keep the pen's width within the row.
            painter->setRenderHint(QPainter::Antialiasing);
            QPen ring(palette.color(QPalette::Highlight), 2);
            painter->setPen(ring);
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Must agree with rowHeight(), from which fitHeight() sets the view's height. If the two
        // differ, the last rows are cut off or a gap is left below them.
        return {option.rect.width(), HistoryRow::height(view_->font())};
    }

private:
    HistoryRowsView* view_;
};

HistoryRowsView::HistoryRowsView(HistoryRows* rows, QWidget* parent)
    : QListView(parent)
    , rows_(rows)
    , style_(new RowButtonStyle(this))
{
    setObjectName(QStringLiteral("HistoryRows"));
    setAccessibleName(QStringLiteral("Summaries"));
    setModel(rows_);
    setItemDelegate(new Delegate(this));
    // The view may measure one row and use its size for the rest, which holds because the height
    // depends on the font and not on the row.
    setUniformItemSizes(true);
    // Without a selection there is still a current index. The arrow keys move it, and Return, the
    // menu key and the focus ring work from it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(style_, &RowButtonStyle::changed, viewport(), qOverload<>(&QWidget::update));
    // Connected after setModel(), so the view has handled the reset itself by the time this runs.
    // Clearing the press keeps a button held across the reset from opening whatever row has taken
    // the old one's place, and the hover is looked up again because the pointer may now rest on
    // another row.
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        style_->setPressed(-1);
        style_->setHovering(rowAt(viewport()->mapFromGlobal(QCursor::pos())));
        fitHeight();
    });
    fitHeight();
}

int HistoryRowsView::rowHeight() const { return HistoryRow::height(font()); }

QRect HistoryRowsView::rowRect(int index) const { return visualRect(rows_->index(index, 0)); }

int HistoryRowsView::rowAt(QPoint point) const
{
    // While a button is held, the mouse reports points outside the viewport too. These count as no
    // row, so releasing there opens nothing.
    if (!viewport()->rect().contains(point)) return -1;
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

// The view is as tall as its rows together: 5 rows of 48 pixels make 240, and no rows make 0. It
// has to run again whenever the number of rows or the font changes.
void HistoryRowsView::fitHeight() { setFixedHeight(rows_->rowCount() * rowHeight()); }

bool HistoryRowsView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        style_->setHovering(rowAt(mouse->position().toPoint()));
        break;
    }
    case QEvent::Enter: style_->setHovering(rowAt(viewport()->mapFromGlobal(QCursor::pos()))); break;
    case QEvent::Leave: style_->setHovering(-1); break;
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click instead of a press. Without this
    // case its release would find no pressed row, and the second click would be lost.
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) style_->setPressed(rowAt(mouse->position().toPoint()));
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        // Both rows are read before the base class handles the release. The signal goes out last,
        // with the press already cleared, since its receiver may change the rows. A press on row 2
        // released on row 3 opens neither.
        const int pressed = style_->pressed();
        const int under = rowAt(mouse->position().toPoint());
        const bool handled = QListView::viewportEvent(event);
        style_->setPressed(-1);
        style_->setHovering(under);
        // A click is a press and a release on the same row, anywhere within it.
        if (pressed >= 0 && pressed == under) emit opened(pressed);
        return handled;
    }
    default: break;
    }
    return QListView::viewportEvent(event);
}

void HistoryRowsView::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QListView::paintEvent() starts its own, as a
        // widget can have only one active painter at a time. The bed has to come first to lie
        // under the rows.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(rounded(QRectF(viewport()->rect()), cornerRadius), Looks::primary(palette(), fillOpacity));
    }
    QListView::paintEvent(event);
}

void HistoryRowsView::keyPressEvent(QKeyEvent* event)
{
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    const bool menuKey
        = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    // The key is accepted even without a current row, so it does not travel on to the parent.
    // Where the platform also sends a context menu event for it, openMenu() ignores the second
    // request while the menu is visible.
    if (menuKey) {
        if (current >= 0) {
            const QRect box = rowRect(current);
            emit menuAsked(
                current, viewport()->mapToGlobal(QPoint(box.left() + HistoryRow::dividerInset, box.center().y())));
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (current >= 0) emit opened(current);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void HistoryRowsView::contextMenuEvent(QContextMenuEvent* event)
{
    int row = -1;
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        row = rowAt(event->pos());
        // The row under the pointer becomes the current one, so the ring and later key presses
        // refer to the row whose menu was opened.
        if (row >= 0) setCurrentIndex(rows_->index(row, 0));
    } else if (currentIndex().isValid()) {
        // A request from the keyboard has no useful pointer position. The menu opens at the
        // current row instead, where its text begins.
        row = currentIndex().row();
        const QRect box = rowRect(row);
        global = viewport()->mapToGlobal(QPoint(box.left() + HistoryRow::dividerInset, box.center().y()));
    }
    if (row < 0) {
        event->ignore();
        return;
    }
    event->accept();
    emit menuAsked(row, global);
}

void HistoryRowsView::wheelEvent(QWheelEvent* event)
{
    // The rows never scroll by themselves: the list around them does.
    event->ignore();
}

void HistoryRowsView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    // The height was fixed for the old font and does not follow by itself.
    if (event->type() == QEvent::FontChange) fitHeight();
}

// ---- HistoryList

HistoryList::HistoryList(HistoryModel& history, ViewClock clock, HistoryDates dates, QWidget* parent)
    : QScrollArea(parent)
    , history_(history)
    , clock_(std::move(clock))
    , dates_(std::move(dates))
{
    setObjectName(QStringLiteral("HistoryList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // The timer is created before the connections and showEvent() that start it. When it runs out,
    // the model reloads, which is how a new query takes effect in the entries.
    pause_ = clock_.ticks->singleShot(searchPause, [this] { history_.reload(); });
    build();

    connect(&history_, &HistoryModel::entriesChanged, this, &HistoryList::refreshRows);
    // The field and the empty text follow the query at once, and just the reload waits. A hidden
    // list starts no timer, because showEvent() starts it anyway.
    connect(&history_, &HistoryModel::queryChanged, this, [this] {
        refreshQuery();
        // The search waits for a pause in the typing.
        if (isVisible()) pause_->start();
    });
    connect(&history_, &HistoryModel::problemChanged, this, &HistoryList::refreshProblem);
    connect(&history_, &HistoryModel::wantsSearchChanged, this, [this] {
        if (isVisible()) takeSearchFocus();
    });
    // The signals tell of changes from now on, so what the model already holds is taken over here.
    // build() must have run, as these methods use its widgets.
    refreshRows();
    refreshQuery();
    refreshProblem();
}

HistoryList::~HistoryList()
{
    // Their callbacks reach into the list: they go while it is whole.
    delete confirmation_;
    delete menu_;
}

void HistoryList::build()
{
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centred = new QHBoxLayout(page);
    centred->setContentsMargins(margin, margin, margin, margin);
    centred->setSpacing(0);
    auto* column = new QWidget(page);
    column->setMaximumWidth(columnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centred->addStretch(1);
    // With a stretch of 1000 against 1 and 1, the column gets nearly the whole width until it
    // reaches its maximum. Whatever is left beyond that goes evenly to both sides and centres it.
    centred->addWidget(column, 1000);
    centred->addStretch(1);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(spacing);

    // 1. The title.
    title_ = new QLabel(QStringLiteral("History"), column);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(TextStyles::weighted(Looks::font(Looks::TextStyle::title2, font()), QFont::DemiBold));
    items->addWidget(title_);

    // 2. The search row.
    auto* bed = new SearchBed(column);
    bed->setObjectName(QStringLiteral("SearchRow"));
    auto* row = new QHBoxLayout(bed);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    const int side = QFontMetrics(font()).height();
    row->addWidget(
        new Symbols::SymbolView(QStringLiteral("magnifyingglass"), side, Looks::secondary, bed), 0, Qt::AlignVCenter);
    field_ = new QLineEdit(bed);
    field_->setObjectName(QStringLiteral("SearchField"));
    field_->setPlaceholderText(QStringLiteral("Search summaries"));
    field_->setAccessibleName(QStringLiteral("Search summaries"));
    field_->setFrame(false);
    field_->setClearButtonEnabled(false);
    // The field's own background is made transparent so that the rounded bed shows through.
    QPalette bare = field_->palette();
    bare.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(bare);
    // textEdited reports the user's typing and not setText(). The text that refreshQuery() puts
    // into the field therefore does not come back as a new query.
    connect(
        field_, &QLineEdit::textEdited, this, [this](const QString& typed) { history_.setQuery(typed.toStdString()); });
    row->addWidget(field_, 1, Qt::AlignVCenter);
    clear_ = new QToolButton(bed);
    clear_->setObjectName(QStringLiteral("ClearSearch"));
    clear_->setAutoRaise(true);
    // Clicking the button leaves the keyboard focus in the field, so typing can go on at once.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setCursor(Qt::ArrowCursor);
    clear_->setToolTip(QStringLiteral("Clear the search"));
    clear_->setAccessibleName(QStringLiteral("Clear the search"));
    clear_->setIconSize(QSize(side, side));
    clear_->setIcon(Looks::icon(QStringLiteral("xmark.circle.fill"), Looks::tertiary(palette())));
    // Just the query is emptied here. The field and this button follow through queryChanged and
    // refreshQuery().
    connect(clear_, &QToolButton::clicked, this, [this] { history_.setQuery(std::string()); });
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    items->addWidget(bed);

    // 3. The empty state or the rows.
    empty_ = new QWidget(column);
    empty_->setObjectName(QStringLiteral("EmptyState"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, emptyGap, 0, 0);
    emptyColumn->setSpacing(8);
    emptySymbol_ = new Symbols::SymbolView(QStringLiteral("clock"), 44, Looks::secondary, empty_);
    emptyColumn->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    emptyTitle_ = new QLabel(empty_);
    emptyTitle_->setTextFormat(Qt::PlainText);
    emptyTitle_->setAlignment(Qt::AlignHCenter);
    emptyTitle_->setFont(TextStyles::weighted(Looks::font(Looks::TextStyle::title3, font()), QFont::Bold));
    emptyColumn->addWidget(emptyTitle_);
    auto* description = new OneLineLabel(empty_);
    description->setAlignment(Qt::AlignHCenter);
    description->setFont(Looks::font(Looks::TextStyle::callout, font()));
    Looks::tint(description, QPalette::WindowText, Looks::secondary);
    // refreshEmpty() casts this back to OneLineLabel, so no other kind of label may be put here.
    emptyDescription_ = description;
    emptyColumn->addWidget(emptyDescription_);
    items->addWidget(empty_);

    model_ = new HistoryRows(this);
    rows_ = new HistoryRowsView(model_, column);
    connect(rows_, &HistoryRowsView::opened, this, &HistoryList::open);
    connect(rows_, &HistoryRowsView::menuAsked, this, &HistoryList::openMenu);
    // The selection model exists because the view's constructor has already set its model. Setting
    // another model on the view would bring a new selection model and leave this connection
    // behind.
    connect(rows_->selectionModel(), &QItemSelectionModel::currentChanged, this, &HistoryList::followCurrent);
    items->addWidget(rows_);

    // 4. The model's failure.
    problem_ = new QLabel(column);
    problem_->setObjectName(QStringLiteral("Problem"));
    // Plain text shows a message as it stands, even if it contains something that looks like
    // markup.
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem_->setFont(Looks::font(Looks::TextStyle::callout, font()));
    Looks::tint(problem_, QPalette::WindowText, Looks::failure);
    items->addWidget(problem_);
    items->addStretch(1);

    setWidget(page);
    setTabOrder(field_, rows_);
}

bool HistoryList::searching() const { return field_->hasFocus(); }

bool HistoryList::searchPending() const { return pause_->isActive(); }

// The cast holds because build() and refreshEmpty() store nothing but a SymbolView in
// emptySymbol_.
QString HistoryList::emptySymbol() const { return static_cast<Symbols::SymbolView*>(emptySymbol_)->name(); }

void HistoryList::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimized window
    // returns. That neither reloads nor moves the focus. Otherwise the list reloads after the
    // pause and serves a search request made while it was hidden.
    if (event->spontaneous()) return;
    pause_->start();
    takeSearchFocus();
}

void HistoryList::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // The icon was made with the old palette's colour, so it has to be made anew.
    if (event->type() == QEvent::PaletteChange && clear_)
        clear_->setIcon(Looks::icon(QStringLiteral("xmark.circle.fill"), Looks::tertiary(palette())));
}

void HistoryList::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    // No reload runs for a list that has been hidden. The next showEvent() starts the pause again,
    // so a query typed just before is not lost.
    if (!event->spontaneous()) pause_->stop();
}

void HistoryList::refreshRows()
{
    std::vector<HistoryRow> rows;
    rows.reserve(history_.entries().size());
    // The rows keep the order of the entries, and each carries its entry's id, which is what
    // open() and openMenu() work with.
    for (const auto& entry : history_.entries())
        rows.push_back(HistoryRow::make(entry, dates_));
    model_->setRows(std::move(rows));
    refreshEmpty();
}

void HistoryList::refreshQuery()
{
    const QString query = text(history_.query());
    // setText() moves the cursor to the end. Skipping it when the text already matches lets the
    // user type in the middle of a word without the cursor jumping after each letter.
    if (field_->text() != query) field_->setText(query);
    clear_->setVisible(!history_.query().empty());
    refreshEmpty();
}

// Depends on both the entries and the query, so refreshRows() and refreshQuery() both end with it.
// While there are no entries, the message follows each change of the query even before the reload.
void HistoryList::refreshEmpty()
{
    const bool none = history_.entries().empty();
    empty_->setVisible(none);
    rows_->setVisible(!none);
    if (!none) return;
    const bool searched = !history_.query().empty();
    const QString symbol = searched ? QStringLiteral("magnifyingglass") : QStringLiteral("clock");
    // The symbol widget is replaced only when the state switches between an empty history and an
    // empty search, not at each letter typed.
    if (emptySymbol() != symbol) {
        auto* replacement = new Symbols::SymbolView(symbol, 44, Looks::secondary, empty_);
        // The layout hands back the old symbol's item: it is ours to delete.
        delete empty_->layout()->replaceWidget(emptySymbol_, replacement);
        delete emptySymbol_;
        emptySymbol_ = replacement;
    }
    emptyTitle_->setText(searched ? QStringLiteral("No Results") : QStringLiteral("No Summaries Yet"));
    static_cast<OneLineLabel*>(emptyDescription_)
        ->setFullText(searched ? QStringLiteral("Nothing in your history matches \u201c")
                    + oneLine(text(history_.query())) + QStringLiteral("\u201d.")
                               : QStringLiteral("Recordings and files you summarize appear here."));
}

void HistoryList::refreshProblem()
{
    const auto& problem = history_.problem();
    problem_->setText(problem ? text(*problem) : QString());
    problem_->setVisible(problem.has_value());
}

void HistoryList::takeSearchFocus()
{
    // The request is taken back before the focus is set, so it is served once. If taking it back
    // signals a change again, the nested call ends at this test. The focus itself waits for the
    // event loop, and that queued call is dropped if the list is destroyed first.
    if (!history_.wantsSearch()) return;
    history_.setWantsSearch(false);
    // After the change that asked for it has been applied, as the list may be new.
    QMetaObject::invokeMethod(
        this,
        [this] {
            field_->setFocus(Qt::ShortcutFocusReason);
            ensureWidgetVisible(field_);
        },
        Qt::QueuedConnection);
}

void HistoryList::open(int row)
{
    // An index that no longer has a row is ignored. The selection is made by id, so it does not
    // depend on positions.
    if (const HistoryRow* opened = model_->row(row)) history_.setSelection(opened->id);
}

void HistoryList::followCurrent()
{
    const QModelIndex current = rows_->currentIndex();
    if (!current.isValid()) return;
    const QRect box = rows_->visualRect(current);
    // The rows' view does not scroll, so the position is translated to the page that this area
    // scrolls.
    const QPoint centre = rows_->viewport()->mapTo(widget(), box.center());
    // The margin around the centre covers half a row and 2 pixels more. For a row 40 high with its
    // centre at 500 it is 22, so the page scrolls until 478 to 522 is in view.
    ensureVisible(centre.x(), centre.y(), 0, box.height() / 2 + 2);
}

void HistoryList::openMenu(int row, QPoint global)
{
    const HistoryRow* shown = model_->row(row);
    // One menu at a time: a request while one is visible is dropped. A closed menu that is still
    // waiting for its deletion is removed below before the new one is made.
    if (!shown || (menu_ && menu_->isVisible())) return;
    delete menu_;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("RowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* remove = menu->addAction(QStringLiteral("Delete\u2026"));
    // The id is copied because `shown` points into the model's rows, which a reload may replace
    // while the menu is open.
    const BrevitorKit::UUID id = shown->id;
    connect(remove, &QAction::triggered, this, [this, id] {
        // The entry is looked up again when the action is chosen. If it has gone in the meantime,
        // nothing is asked.
        for (const auto& entry : history_.entries())
            if (entry.id == id) {
                askToDelete(entry);
                return;
            }
    });
    menu_ = menu;
    // popup() returns at once, so the choice arrives later through the action's signal.
    menu->popup(global);
}

void HistoryList::askToDelete(const HistoryEntry& entry)
{
    if (confirmation_) return;
    // A full copy is kept, and the callback below captures just the id by value: `entry` refers
    // into the model's list, which may change before the user answers. The second callback empties
    // pendingDelete_ again.
    pendingDelete_ = entry;
    const BrevitorKit::UUID id = entry.id;
    confirmation_ = HistoryDeleteConfirmation::present(
        this, entry.title, [this, id] { history_.deleteEntry(id); }, [this] { pendingDelete_.reset(); });
}

} // namespace Brevitor
