#include "Brevitor/History/HistoryWindow.h"

#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/HistoryList.h"
#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/Platform/Motion/ReduceMotion.h"

#include <QAction>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace Brevitor {

// What showed before the switch, drawn over what shows now and fading out.
class HistoryWindow::Fade : public QWidget {
public:
    explicit Fade(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    void begin(QPixmap picture)
    {
        picture_ = std::move(picture);
        opacity_ = 1;
        setGeometry(parentWidget()->rect());
        show();
        raise();
        update();
    }
    void setOpacity(qreal opacity)
    {
        opacity_ = opacity;
        update();
    }
    void end()
    {
        hide();
        picture_ = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (picture_.isNull()) return;
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(QPointF(0, 0), picture_);
    }

private:
    QPixmap picture_;
    qreal opacity_ = 1;
};

HistoryWindow::HistoryWindow(HistoryModel& history, QWidget* parent)
    : HistoryWindow(history, Options(), parent)
{
}

HistoryWindow::HistoryWindow(HistoryModel& history, Options options, QWidget* parent)
    : QWidget(parent)
    , history_(history)
    , options_(std::move(options))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Acts only while the window is on screen, wherever the focus is in its main window.
    search_ = new QAction(QStringLiteral("Search Summaries"), this);
    search_->setShortcut(QKeySequence::Find);
    search_->setShortcutContext(Qt::WindowShortcut);
    connect(search_, &QAction::triggered, this, [this] {
        history_.setSelection(std::nullopt);
        history_.setWantsSearch(true);
    });
    addAction(search_);

    fade_ = new Fade(this);
    // A spring that settles without bouncing, near enough to a curve that eases out.
    motion_ = new QVariantAnimation(this);
    motion_->setDuration(switchMs);
    motion_->setEasingCurve(QEasingCurve::OutCubic);
    motion_->setStartValue(1.0);
    motion_->setEndValue(0.0);
    connect(motion_, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { fade_->setOpacity(value.toReal()); });
    connect(motion_, &QVariantAnimation::finished, fade_, [this] { fade_->end(); });
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this](bool on) {
        if (on && isSwitching()) {
            motion_->stop();
            fade_->end();
        }
    });

    connect(&history_, &HistoryModel::selectionChanged, this, &HistoryWindow::follow);
    connect(&history_, &HistoryModel::entriesChanged, this, &HistoryWindow::follow);
    follow();
}

HistoryWindow::~HistoryWindow() = default;

bool HistoryWindow::isSwitching() const { return motion_->state() == QAbstractAnimation::Running; }

void HistoryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What the list shows comes from the store anew each time the section comes up.
    if (!event->spontaneous()) history_.reload();
}

void HistoryWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fade_->isVisible()) fade_->setGeometry(rect());
}

// Shows what the selection asks for: the page of the selected entry, else the list. The page of
// the same entry stays and follows the entry itself.
void HistoryWindow::follow()
{
    const auto selected = history_.selectedEntry();
    if (selected) {
        if (detail_ && detail_->entry().id == selected->id) return;
        HistoryDetailView::Options detailOptions {options_.clock, options_.savePanel, options_.dates};
        const BrevitorKit::UUID id = selected->id;
        auto* page = new HistoryDetailView(
            *selected, &history_, [this] { history_.setSelection(std::nullopt); },
            [this, id] { history_.deleteEntry(id); }, std::move(detailOptions), this);
        replace(page);
        detail_ = page;
        return;
    }
    if (list_) return;
    // Made anew on each return from a page: no pending delete, the focus outside the field.
    auto* list = new HistoryList(history_, options_.clock, options_.dates, this);
    replace(list);
    list_ = list;
}

void HistoryWindow::replace(QWidget* next)
{
    QWidget* previous = shown_;
    const bool moving = previous && isVisible() && !ReduceMotion::shared().isOn() && !size().isEmpty();
    QPixmap picture;
    if (moving) picture = grab();
    layout()->addWidget(next);
    next->show();
    shown_ = next;
    if (previous) {
        layout()->removeWidget(previous);
        previous->hide();
        // The old view may be in the middle of the click that switched.
        previous->deleteLater();
    }
    list_ = nullptr;
    detail_ = nullptr;
    if (!moving) {
        motion_->stop();
        fade_->end();
        return;
    }
    motion_->stop();
    fade_->begin(std::move(picture));
    motion_->start();
}

} // namespace Brevitor
