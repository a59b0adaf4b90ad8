/*
 * Offers to turn one history entry into meeting minutes and shows the job's progress in place of
 * the offer while it runs. The widget holds a read-only shared copy of the entry and counts the
 * parts its text splits into, in place or on a worker. A click passes the entry's id to the model,
 * whose change signals lead back to sync(), where visibility, progress and the button's state are
 * derived anew from model, entry and count. A new entry causes a recount only if its minutes text
 * differs.
 */
#include "Brevitor/History/MinutesOffer.h"

#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/Platform/MainThread/MainThread.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/LinkButton.h"
#include "Brevitor/Shell/TextStyles.h"
#include "Brevitor/Shell/WarningLabel.h"
#include "BrevitorKit/History/MinutesParts.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace Brevitor {

using BrevitorKit::HistoryEntry;

namespace {

// The text a minutes job works on: the document, else the transcript, with the names put in.
std::string minutesText(const HistoryEntry& entry)
{
    if (entry.document) return entry.named(*entry.document);
    if (entry.transcript) return entry.named(*entry.transcript);
    return entry.named("");
}

std::size_t sourceSize(const HistoryEntry& entry)
{
    // Same precedence as minutesText(), but measured on the raw text, so choosing where to count
    // builds no named copy. With neither text the size is 0.
    if (entry.document) return entry.document->size();
    return entry.transcript ? entry.transcript->size() : 0;
}

// Whether the two entries give the same text for the minutes.
bool sameText(const HistoryEntry& a, const HistoryEntry& b)
{
    // Transcripts matter only when there is no document, since minutesText() ignores them
    // otherwise: equal documents and names with different transcripts still count as the same
    // text.
    return a.document == b.document && (a.document || a.transcript == b.transcript) && a.speakerNames == b.speakerNames;
}

} // namespace

MinutesOffer::MinutesOffer(HistoryModel& history, HistoryEntry entry, Done onDone, QWidget* parent)
    : QWidget(parent)
    , history_(history)
    , entry_(std::make_shared<const HistoryEntry>(std::move(entry)))
    , onDone_(std::move(onDone))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);

    offer_ = new QWidget(this);
    auto* offer = new QVBoxLayout(offer_);
    offer->setContentsMargins(0, 0, 0, 0);
    offer->setSpacing(6);
    button_ = new LinkButton(QStringLiteral("Turn into Meeting Minutes"), offer_);
    button_->setSymbol(QStringLiteral("checklist"));
    connect(button_, &QPushButton::clicked, this, &MinutesOffer::start);
    offer->addWidget(button_, 0, Qt::AlignLeft);
    problem_ = new WarningLabel(offer_);
    offer->addWidget(problem_);
    column->addWidget(offer_);

    running_ = new QWidget(this);
    auto* running = new QVBoxLayout(running_);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(6);
    progressText_ = new QLabel(running_);
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setWordWrap(true);
    running->addWidget(progressText_);
    bar_ = new QProgressBar(running_);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(barWidth);
    running->addWidget(bar_);
    column->addWidget(running_);
    column->addStretch(1);

    connect(&history_, &HistoryModel::makingMinutesChanged, this, &MinutesOffer::sync);
    connect(&history_, &HistoryModel::minutesProblemChanged, this, &MinutesOffer::sync);
    applyLooks();
    // Counting comes before sync(): the in-place branch sets the count without updating the button
    // itself.
    countParts();
    sync();
}

MinutesOffer::~MinutesOffer()
{
    if (count_) count_->cancel();
    retired_.cancelAll();
}

void MinutesOffer::setEntry(HistoryEntry entry)
{
    if (entry == *entry_) return;
    // Compared before the move below, which empties `entry` and replaces the old one.
    const bool recount = !sameText(entry, *entry_);
    entry_ = std::make_shared<const HistoryEntry>(std::move(entry));
    if (recount) countParts();
    sync();
}

// Splitting a long recording document costs far more than a frame: it goes to a worker, and
// the button waits for its count.
void MinutesOffer::countParts()
{
    // Raised on the in-place path too, so a worker still busy with the previous text cannot
    // overwrite the newer count: its result carries 1, say, while counting_ is already 2.
    const std::uint64_t generation = ++counting_;
    if (count_) retired_.retire(std::move(*count_));
    count_.reset();
    if (sourceSize(*entry_) <= countedInPlace) {
        partCount_ = BrevitorKit::MinutesParts::count(minutesText(*entry_));
        emit partCountChanged();
        return;
    }
    partCount_.reset();
    // The worker shares ownership of the entry it counts, so setEntry() can replace entry_
    // meanwhile.
    count_.emplace("minutes-count", [this, entry = entry_, generation](std::stop_token token) {
        const std::size_t parts = BrevitorKit::MinutesParts::count(minutesText(*entry));
        // The token is read only after the count returns; a stop request drops the result but does
        // not shorten the count.
        if (token.stop_requested()) return;
        MainThread::post(this, [this, generation, parts] {
            if (generation != counting_) return;
            partCount_ = parts;
            sync();
            emit partCountChanged();
        });
    });
}

void MinutesOffer::start()
{
    const auto id = entry_->id;
    // The page may be gone or show another entry by the time the job ends, hence the guarded
    // pointer and the copied id.
    history_.makeMinutes(id, [self = QPointer<MinutesOffer>(this), id] {
        if (!self) return;
        const auto& entries = self->history_.entries();
        const auto found
            = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == id; });
        // The completion also runs after a failed or ignored job, so the stored minutes decide,
        // not the call itself.
        if (found != entries.end() && found->minutes) self->onDone_();
    });
}

void MinutesOffer::sync()
{
    const auto& making = history_.makingMinutes();
    const bool mine = making && making->entry == entry_->id;
    running_->setVisible(mine);
    offer_->setVisible(!mine);
    if (mine) {
        const int total = making->total;
        // `done` counts finished parts, the text names the one in work: 0 of 3 reads "part 1 of
        // 3", and 3 of 3 stays at 3.
        const QString text = total < 2 ? QStringLiteral("Writing the minutes\u2026")
                                       : QStringLiteral("Writing the minutes\u2026 part %1 of %2")
                                             .arg(std::min(making->done + 1, total))
                                             .arg(total);
        progressText_->setText(text);
        // A range of 0 to 0 would turn the bar into Qt's busy indicator; a total of 0 gives an
        // empty bar from 0 to 1.
        const int maximum = std::max(total, 1);
        bar_->setRange(0, maximum);
        bar_->setValue(std::clamp(making->done, 0, maximum));
        bar_->setAccessibleName(text);
    }
    // A count still pending and a count of zero both disable the button, as does a job running for
    // another entry.
    button_->setEnabled(partCount_.value_or(0) > 0 && !making);
    const auto& problem = history_.minutesProblem();
    const bool failed = problem && problem->entry == entry_->id;
    problem_->setVisible(failed);
    if (failed) problem_->setMessage(QString::fromStdString(problem->message));
}

void MinutesOffer::applyLooks()
{
    progressText_->setFont(TextStyles::callout(font()));
    QPalette own = progressText_->palette();
    // Taken from the widget's palette, as the label's own already carries the colour set here
    // earlier.
    own.setColor(QPalette::WindowText, Brand::secondaryText(palette()));
    progressText_->setPalette(own);
}

void MinutesOffer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive before the constructor has made the label.
    if (!progressText_) return;
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLooks();
}

} // namespace Brevitor
