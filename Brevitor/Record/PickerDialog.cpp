/*
 * Lists screens and windows to capture, lets the user filter and choose one, and reports the
 * outcome through picked, cancelled or failed. present() empties the list and starts a listing
 * task, whose result is posted to the main thread and goes to fill() or fail(). Filling applies
 * the filter, which selects a row and schedules thumbnails for the windows in view, a few at a
 * time. Workers use copies and post their results back, so rows, queue and counters stay with the
 * main thread. Closing goes through endPresentation(), which raises the generation number by which
 * late results are recognised and dropped.
 */
#include "Brevitor/Record/PickerDialog.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "Brevitor/Record/RecordView.h"
#include "Brevitor/Shell/Looks.h"
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Platform/X11/X11ShareableContent.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

constexpr int thumbnailWidth = 96;
constexpr int thumbnailHeight = 60;
constexpr int rowPadding = 6;
// Set once a window row's thumbnail has been asked for.
constexpr int askedRole = Qt::UserRole + 9;

PickerDialog::Kind kindOf(const QModelIndex& index)
{
    return PickerDialog::Kind(index.data(PickerDialog::kindRole).toInt());
}

} // namespace

// Draws a section's name, or a row: the thumbnail (or its placeholder, or a symbol for a
// screen) and two elided lines of plain text.
class PickerDialog::RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics metrics(option.font);
        if (kindOf(index) == Kind::section) return {200, metrics.height() + 2 * rowPadding};
        // The row is as high as the taller of the thumbnail and the two lines. With a font 17 high
        // the lines need 2 * 17 + 4 = 38, so the thumbnail's 60 decides and the row is 60 + 12 =
        // 72 high.
        return {200, std::max(thumbnailHeight, 2 * metrics.height() + 4) + 2 * rowPadding};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const auto& palette = option.palette;
        const QRect box = option.rect.adjusted(rowPadding, 0, -rowPadding, 0);
        if (kindOf(index) == Kind::section) {
            QFont font = Looks::font(Looks::TextStyle::caption, option.font);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(Looks::secondary(palette));
            painter->drawText(box, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, index.data().toString());
            painter->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 6, 6);
            painter->fillPath(path, palette.color(QPalette::Highlight));
        }
        const QRect picture(
            box.left(), box.top() + (box.height() - thumbnailHeight) / 2, thumbnailWidth, thumbnailHeight);
        const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (kindOf(index) == Kind::screen) {
            Looks::icon(QStringLiteral("display"), text).paint(painter, picture.adjusted(24, 8, -24, -8));
        } else if (const auto image = index.data(thumbnailRole).value<QImage>(); !image.isNull()) {
            // The whole picture is fitted into the 96 by 60 box without distortion: 1920 by 1080
            // becomes 96 by 54, with 3 pixels left free above and below.
            const QSize fitted = image.size().scaled(picture.size(), Qt::KeepAspectRatio);
            // QRect::center() rounds down, to left + 47 for a width of 96. The added 1 makes up
            // for it: 47 - 48 + 1 = 0, so a picture of full width starts at the box's left edge.
            const QRect target(picture.center().x() - fitted.width() / 2 + 1,
                picture.center().y() - fitted.height() / 2 + 1, fitted.width(), fitted.height());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, image);
        } else {
            QPainterPath path;
            path.addRoundedRect(QRectF(picture), 4, 4);
            painter->fillPath(path, Looks::quaternary(palette));
        }

        const QRect lines = box.adjusted(thumbnailWidth + 10, 0, 0, 0);
        const QFontMetrics metrics(option.font);
        const int top = lines.top() + (lines.height() - 2 * metrics.height() - 2) / 2;
        painter->setFont(option.font);
        painter->setPen(text);
        const QRect first(lines.left(), top, lines.width(), metrics.height());
        painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            metrics.elidedText(index.data().toString(), Qt::ElideRight, first.width()));
        const QFont small = Looks::font(Looks::TextStyle::callout, option.font);
        const QFontMetrics smallMetrics(small);
        painter->setFont(small);
        painter->setPen(selected ? text : Looks::secondary(palette));
        // QRect::bottom() is the last pixel row inside the rectangle, so adding 2 leaves one free
        // pixel row between the lines.
        const QRect second(lines.left(), first.bottom() + 2, lines.width(), smallMetrics.height());
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            smallMetrics.elidedText(index.data(detailRole).toString(), Qt::ElideRight, second.width()));
        painter->restore();
    }
};

// The lister and the snapshot function start as the real ones. Each task takes its own copy when
// it is spawned, so replacing either member affects only tasks spawned afterwards.
PickerDialog::PickerDialog(QWidget* parent)
    : QDialog(parent)
    , lister([](const Configuration& configuration) { return ContentSharingPicker::offer(configuration); })
    , snapshot([](const CaptureContent& content, std::int64_t maxDimension, double timeout, std::stop_token token) {
        return CaptureSession::snapshot(content, maxDimension, timeout, std::move(token));
    })
    , tasks_(std::make_unique<TaskGroup>())
{
    setWindowTitle(titleText);
    setModal(false);
    resize(520, 560);

    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(filterPlaceholder);
    filter_->setAccessibleName(filterPlaceholder);
    filter_->setClearButtonEnabled(true);
    filter_->installEventFilter(this);

    rows_ = new QStandardItemModel(this);
    list_ = new QListView(this);
    list_->setModel(rows_);
    // A view does not take ownership of its delegate, so the list is also made its parent and
    // deletes it.
    list_->setItemDelegate(new RowDelegate(list_));
    list_->setAccessibleName(titleText);
    // The typing stays in the filter field; the list is moved from there and by the mouse.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are laid out 200 at a time with a return to the event loop in between, so that a long
    // list doesn't hold up the dialog.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    // The viewport is watched for its size: a taller one brings more windows into sight, and
    // eventFilter() then schedules their thumbnails.
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (kindOf(index) != Kind::section) chooseSelected();
    });
    // Has to come after setModel(), which gives the view a new selection model; a connection to
    // the earlier one would stay silent.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateButtons(); });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleThumbnails(); });
    connect(filter_, &QLineEdit::textChanged, this, [this] { applyFilter(); });

    cancel_ = new QPushButton(cancelText, this);
    // An auto-default button becomes the default while it has the focus, which would take that
    // role from the choose button.
    cancel_->setAutoDefault(false);
    choose_ = new QPushButton(chooseText, this);
    choose_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(choose_, &QPushButton::clicked, this, [this] { chooseSelected(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(choose_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(filter_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    updateButtons();
}

PickerDialog::~PickerDialog()
{
    // The workers end before the rows they would fill.
    tasks_.reset();
}

QString PickerDialog::oneLine(const std::string& text)
{
    // Titles can hold line breaks and other control characters, which would upset a row made of
    // single lines. Each one becomes one space, so "a\r\nb" ends up with two spaces between the
    // letters. The length in QChars stays the same.
    QString line = QString::fromUtf8(text.data(), qsizetype(text.size()));
    for (auto& character : line)
        if (character.category() == QChar::Other_Control || character == QChar::LineSeparator
            || character == QChar::ParagraphSeparator)
            character = QLatin1Char(' ');
    return line;
}

QString PickerDialog::titleOf(const X11ShareableContent::Window& window)
{
    // The first text that is both present and not empty wins: the title, then the class name, then
    // the instance.
    for (const auto* text : {&window.title, &window.className, &window.instance})
        if (*text && !(*text)->empty()) return oneLine(**text);
    return QStringLiteral("A window");
}

QString PickerDialog::sizeOf(const CaptureContent& display)
{
    const auto size = display.size();
    return QStringLiteral("%1 \u00D7 %2").arg(std::llround(size.width)).arg(std::llround(size.height));
}

void PickerDialog::present(const Configuration& configuration)
{
    // A second call during a presentation only brings the dialog forward. The new configuration is
    // not used and the list is not read again.
    if (presenting_) {
        raise();
        activateWindow();
        return;
    }
    presenting_ = true;
    listing_ = true;
    // The listing task carries this number back with its result. If the dialog has been closed or
    // presented again by then, generation_ has moved on and the result is dropped.
    const auto generation = ++generation_;
    rows_->clear();
    windowRows_.clear();
    // Clearing the model deleted the header items. The pointers have to be null before the filter
    // is cleared below, since a filter that held text then calls applyFilter(), which uses any
    // header that is set.
    screensHeader_ = windowsHeader_ = nullptr;
    offer_ = {};
    asked_.clear();
    filter_->clear();
    updateButtons();
    show();
    raise();
    activateWindow();
    filter_->setFocus();

    // Listing runs on a worker so that the dialog shows at once, still empty. The configuration
    // and the lister are captured by value because the worker may run after present() has
    // returned.
    tasks_->spawn("Picker listing", [this, generation, list = lister, configuration](std::stop_token) {
        std::optional<Offer> offer;
        std::exception_ptr error;
        try {
            offer = list(configuration);
        } catch (const PickerError&) {
            error = std::current_exception();
        } catch (const std::exception& failure) {
            // Other standard exceptions are wrapped, so that those who receive failed() find a
            // PickerError with the cause's text in either case.
            error = std::make_exception_ptr(PickerError(PickerError::Code::listingFailed, failure.what()));
        }
        MainThread::post(this, [this, generation, offer = std::move(offer), error]() mutable {
            if (generation != generation_) return;
            listing_ = false;
            if (error)
                fail(error);
            else
                fill(std::move(*offer));
        });
    });
}

void PickerDialog::fill(Offer offer)
{
    offer_ = std::move(offer);
    const auto header = [&](const QString& text) {
        auto* item = new QStandardItem(text);
        item->setData(int(Kind::section), kindRole);
        // Enabled but not selectable: a header is drawn as usual yet cannot be selected. It can
        // still become the current index, so code that reads the current index also tests for the
        // section kind.
        item->setFlags(Qt::ItemIsEnabled);
        item->setData(text, Qt::AccessibleTextRole);
        rows_->appendRow(item);
        return item;
    };
    const auto row = [&](Kind kind, QString text, QString detail) {
        auto* item = new QStandardItem(text);
        item->setData(int(kind), kindRole);
        item->setData(detail, detailRole);
        // Read by screen readers and returned by shownRows() and selectedRow(). The title and
        // detail are joined by a comma, which is left out when there is no detail.
        item->setData(detail.isEmpty() ? text : text + QStringLiteral(", ") + detail, Qt::AccessibleTextRole);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        rows_->appendRow(item);
        return item;
    };
    screensHeader_ = header(screensText);
    for (const auto& display : offer_.displays)
        row(Kind::screen, oneLine(display.monitor), sizeOf(display));
    windowsHeader_ = header(windowsText);
    for (const auto& window : offer_.windows) {
        auto* item = row(Kind::window, titleOf(window), window.className ? oneLine(*window.className) : QString());
        // Lets showThumbnail() find the row by window id. The items belong to rows_, so this map
        // has to be emptied whenever the model is cleared.
        windowRows_[window.id] = item;
    }
    applyFilter();
}

void PickerDialog::fail(std::exception_ptr error)
{
    if (!presenting_) return;
    // Ends the presentation first and calls the base class's done() by name, so that our own
    // done() doesn't report a cancellation besides the failure.
    endPresentation();
    QDialog::done(Rejected);
    emit failed(std::move(error));
}

void PickerDialog::applyFilter()
{
    const QString wanted = filter_->text().trimmed();
    int screens = 0, windows = 0;
    for (int at = 0; at < rows_->rowCount(); ++at) {
        const auto* item = rows_->item(at);
        const auto kind = Kind(item->data(kindRole).toInt());
        if (kind == Kind::section) continue;
        // Matches anywhere in the title or the detail and without regard to case, so a window can
        // be found by its class name and a screen by its size. Spaces around the typed text were
        // trimmed, and blank text shows every row.
        const bool shown = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive)
            || item->data(detailRole).toString().contains(wanted, Qt::CaseInsensitive);
        list_->setRowHidden(at, !shown);
        if (shown) ++(kind == Kind::screen ? screens : windows);
    }
    // A header is shown only while at least one row of its section is.
    if (screensHeader_) list_->setRowHidden(screensHeader_->row(), screens == 0);
    if (windowsHeader_) list_->setRowHidden(windowsHeader_->row(), windows == 0);

    const auto shown = selectableShownRows();
    const auto current = list_->currentIndex();
    if (shown.empty()) {
        // Clears the current index as well as the selection, so that Enter can't choose a row the
        // filter has hidden.
        list_->selectionModel()->clear();
    } else if (!current.isValid() || list_->isRowHidden(current.row()) || kindOf(current) == Kind::section) {
        // The current row is kept while it still matches. Only when it was hidden, was a header or
        // was missing does the first shown row take its place.
        list_->setCurrentIndex(shown.front()->index());
    }
    updateButtons();
    scheduleThumbnails();
}

std::vector<QStandardItem*> PickerDialog::selectableShownRows() const
{
    std::vector<QStandardItem*> shown;
    for (int at = 0; at < rows_->rowCount(); ++at) {
        auto* item = rows_->item(at);
        if (Kind(item->data(kindRole).toInt()) != Kind::section && !list_->isRowHidden(at)) shown.push_back(item);
    }
    return shown;
}

void PickerDialog::moveSelection(int step)
{
    const auto shown = selectableShownRows();
    if (shown.empty()) return;
    const int current = list_->currentIndex().row();
    int position = -1;
    for (std::size_t at = 0; at < shown.size(); ++at)
        if (shown[at]->row() == current) position = int(at);
    // Steps count shown rows only and stop at the ends: from position 2 of 5, a step of 8 gives
    // clamp(10, 0, 4) = 4. When the current row is not among them, the first is taken whatever the
    // step.
    const int next = position < 0 ? 0 : std::clamp(position + step, 0, int(shown.size()) - 1);
    list_->setCurrentIndex(shown[std::size_t(next)]->index());
    list_->scrollTo(list_->currentIndex());
}

void PickerDialog::chooseSelected()
{
    const auto index = list_->currentIndex();
    if (!presenting_ || !index.isValid() || list_->isRowHidden(index.row())) return;
    std::shared_ptr<const ContentFilter> filter;
    const auto kind = kindOf(index);
    if (kind == Kind::screen) {
        // Turns the row into an index into the offer, which holds because fill() adds rows in the
        // offer's order right after each header and filtering hides rows without removing them.
        // With two screens the headers are rows 0 and 3, so row 5 is window 5 - 3 - 1 = 1.
        const int position = index.row() - screensHeader_->row() - 1;
        if (position < 0 || std::size_t(position) >= offer_.displays.size()) return;
        filter = X11ShareableContent::filter(offer_.displays[std::size_t(position)]);
    } else if (kind == Kind::window) {
        const int position = index.row() - windowsHeader_->row() - 1;
        if (position < 0 || std::size_t(position) >= offer_.windows.size()) return;
        filter = X11ShareableContent::filter(offer_.windows[std::size_t(position)]);
    } else {
        return;
    }
    // The presentation is over before the dialog closes and before the signal goes out, so a
    // receiver of picked() can call present() again at once.
    endPresentation();
    QDialog::done(Accepted);
    emit picked(std::move(filter));
}

void PickerDialog::done(int result)
{
    // Every way of closing that did not choose (Cancel, Escape, the window's close button).
    if (presenting_) {
        // presenting_ is cleared before closing, so a further call of done() on the way only
        // closes and cancelled() is emitted once.
        endPresentation();
        QDialog::done(result);
        emit cancelled();
        return;
    }
    QDialog::done(result);
}

void PickerDialog::endPresentation()
{
    presenting_ = false;
    listing_ = false;
    // Results already posted by workers can't be called back by cancelling. The new number makes
    // them stale, and it also permits the running count to be set to zero here while workers are
    // still finishing.
    ++generation_;
    tasks_->cancelAll();
    running_ = 0;
    waiting_.clear();
}

void PickerDialog::updateButtons()
{
    const auto index = list_->currentIndex();
    // The same conditions under which selectedRow() returns a name: a current row that is neither
    // a header nor hidden.
    choose_->setEnabled(index.isValid() && kindOf(index) != Kind::section && !list_->isRowHidden(index.row()));
}

QStringList PickerDialog::shownRows() const
{
    QStringList names;
    for (const auto* item : selectableShownRows())
        names << item->data(Qt::AccessibleTextRole).toString();
    return names;
}

QString PickerDialog::selectedRow() const
{
    const auto index = list_->currentIndex();
    if (!index.isValid() || kindOf(index) == Kind::section || list_->isRowHidden(index.row())) return {};
    return index.data(Qt::AccessibleTextRole).toString();
}

void PickerDialog::scheduleThumbnails()
{
    if (thumbnailsScheduled_ || !presenting_) return;
    thumbnailsScheduled_ = true;
    // Scrolling, resizing and filtering can each ask several times in a row. The flag and the zero
    // timer merge these into one pass when control returns to the event loop.
    QTimer::singleShot(0, this, [this] {
        thumbnailsScheduled_ = false;
        askThumbnails();
    });
}

void PickerDialog::askThumbnails()
{
    // The dialog may have been closed between the scheduling and this call.
    if (!presenting_ || !isVisible()) return;
    const QRect view = list_->viewport()->rect();
    const auto first = list_->indexAt(QPoint(1, 1));
    for (int at = first.isValid() ? first.row() : 0; at < rows_->rowCount(); ++at) {
        if (list_->isRowHidden(at)) continue;
        auto* item = rows_->item(at);
        const QRect rect = list_->visualRect(item->index());
        // Rows run from top to bottom, so once one starts below the view no later one can be in
        // it.
        if (rect.top() > view.bottom()) break;
        if (!rect.intersects(view) || Kind(item->data(kindRole).toInt()) != Kind::window) continue;
        if (item->data(askedRole).toBool()) continue;
        // Marked when asked, not when answered, so scrolling back doesn't queue the window again,
        // even if its snapshot failed. The mark goes with the item when the next presentation
        // clears the rows.
        item->setData(true, askedRole);
        const int position = at - windowsHeader_->row() - 1;
        waiting_.push_back(offer_.windows[std::size_t(position)].id);
    }
    startThumbnails();
}

void PickerDialog::startThumbnails()
{
    // Fills the free slots from the front of the queue. It is called when windows are queued and
    // again after each result, which keeps the queue moving until it is empty.
    while (running_ < thumbnailsAtOnce && !waiting_.empty()) {
        const auto window = waiting_.front();
        waiting_.pop_front();
        const auto found = std::ranges::find(offer_.windows, window, &X11ShareableContent::Window::id);
        if (found == offer_.windows.end()) continue;
        const auto content = CaptureContent::forWindow(window, Size {found->frame.width, found->frame.height});
        ++running_;
        asked_.push_back(window);
        tasks_->spawn("Picker thumbnail",
            [this, generation = generation_, window, content, take = snapshot](std::stop_token token) {
                std::optional<Image> picture;
                try {
                    if (take) picture = take(content, thumbnailDimension, thumbnailTimeout, token);
                } catch (...) {
                    // A window that went, or gave no picture: its placeholder stays.
                }
                // A cancelled worker posts nothing and so never gives its slot back;
                // endPresentation() has already reset the count.
                if (token.stop_requested()) return;
                MainThread::post(this, [this, generation, window, picture = std::move(picture)]() mutable {
                    showThumbnail(generation, window, std::move(picture));
                });
            });
    }
}

void PickerDialog::showThumbnail(std::uint64_t generation, std::uint32_t window, std::optional<Image> picture)
{
    // Must come before the decrement: a result from an earlier presentation holds no slot in this
    // one, and counting it would let more than thumbnailsAtOnce run together.
    if (generation != generation_) return;
    --running_;
    if (picture && picture->width() > 0 && picture->height() > 0) {
        // Setting the data makes the view repaint the row, where the picture takes the place of
        // the placeholder. A missing or empty picture leaves the row as it is but still frees its
        // slot.
        if (const auto row = windowRows_.find(window); row != windowRows_.end())
            row->second->setData(RecordView::imageOf(*picture), thumbnailRole);
    }
    startThumbnails();
}

bool PickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The filter field keeps the focus, so the keys that move and choose are taken from it here.
    // Returning true ends their handling: Enter chooses once and isn't passed on to the default
    // button as well.
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up: moveSelection(-1); return true;
        case Qt::Key_Down: moveSelection(1); return true;
        case Qt::Key_PageUp: moveSelection(-8); return true;
        case Qt::Key_PageDown: moveSelection(8); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: chooseSelected(); return true;
        case Qt::Key_Escape: reject(); return true;
        default: break;
        }
    }
    if (watched == list_->viewport() && event->type() == QEvent::Resize) scheduleThumbnails();
    return QDialog::eventFilter(watched, event);
}

void PickerDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The delegate takes its colours from the palette at each paint, so drawing the rows again is
    // enough.
    if (event->type() == QEvent::PaletteChange) list_->viewport()->update();
}

} // namespace Brevitor
