/*
 * Shows the progress or the last failure of a translation, for one entry only. The history holds
 * the state, and sync() reads it afresh on either of its two signals and whenever the entry
 * changes, so nothing about a job is stored here. Progress and failure live in separate child
 * widgets, of which at most one is visible. Fonts and colours are handled apart from that, in
 * applyLooks(), and follow the widget's own.
 */
#include "Brevitor/History/TranslationStatus.h"

#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BusyIndicator.h"
#include "Brevitor/Shell/TextStyles.h"
#include "Brevitor/Shell/WarningLabel.h"
#include "BrevitorKit/History/TranslationLanguage.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace Brevitor {

using BrevitorKit::HistoryEntry;
using BrevitorKit::TranslationLanguage;

TranslationStatus::TranslationStatus(HistoryModel& history, HistoryEntry entry, QWidget* parent)
    : QWidget(parent)
    , history_(history)
    , entry_(std::move(entry))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The text, the bar and the busy indicator share one container, so a single call hides all
    // three.
    running_ = new QWidget(this);
    auto* running = new QVBoxLayout(running_);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(6);
    text_ = new QLabel(running_);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    running->addWidget(text_);
    bar_ = new QProgressBar(running_);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(barWidth);
    running->addWidget(bar_);
    busy_ = new BusyIndicator(QSize(16, 16), running_);
    running->addWidget(busy_, 0, Qt::AlignLeft);
    column->addWidget(running_);

    problem_ = new WarningLabel(this);
    column->addWidget(problem_);
    column->addStretch(1);

    connect(&history_, &HistoryModel::translatingChanged, this, &TranslationStatus::sync);
    connect(&history_, &HistoryModel::translateProblemChanged, this, &TranslationStatus::sync);
    applyLooks();
    sync();
}

void TranslationStatus::setEntry(HistoryEntry entry)
{
    if (entry == entry_) return;
    entry_ = std::move(entry);
    sync();
}

void TranslationStatus::sync()
{
    const auto& job = history_.translating();
    const auto& problem = history_.translateProblem();
    // Jobs and failures of other entries are ignored. A running job also hides an older failure of
    // the same entry.
    const bool running = job && job->entry == entry_.id;
    const bool failed = !running && problem && problem->entry == entry_.id;
    running_->setVisible(running);
    problem_->setVisible(failed);
    if (running) {
        const auto language = TranslationLanguage::named(job->language);
        // A language the list doesn't know is shown by its raw code.
        const QString name = QString::fromStdString(language ? language->name : job->language);
        const QString text = job->transcript
            // One pass: a raw code that holds "%2" stays as it is.
            ? QStringLiteral("Translating the transcript into %1\u2026 %2 of %3")
                  .arg(name, QString::number(job->done), QString::number(job->total))
            : QStringLiteral("Translating the summary into %1\u2026").arg(name);
        text_->setText(text);
        // Only a transcript job shows counted steps, so a summary job gets the busy indicator in
        // place of the bar.
        bar_->setVisible(job->transcript);
        busy_->setVisible(!job->transcript);
        // A total of 0 gives the range 0 to 1 with the value 0, because Qt draws a range of 0 to 0
        // as an endless busy bar. With a total of 12, a count of 14 is held at 12.
        const int maximum = std::max(job->total, 1);
        bar_->setRange(0, maximum);
        bar_->setValue(std::clamp(job->done, 0, maximum));
        bar_->setAccessibleName(text);
        busy_->setAccessibleName(text);
    }
    if (failed) problem_->setMessage(QString::fromStdString(problem->message));
    // With neither to show, the whole widget hides and takes no room in a layout.
    setVisible(running || failed);
}

void TranslationStatus::applyLooks()
{
    text_->setFont(TextStyles::callout(font()));
    // The colour is worked out from this widget's palette but set on the label alone, so it
    // doesn't come back to changeEvent() here.
    QPalette own = text_->palette();
    own.setColor(QPalette::WindowText, Brand::secondaryText(palette()));
    text_->setPalette(own);
}

void TranslationStatus::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Events can arrive before the constructor has made the label.
    if (!text_) return;
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLooks();
}

} // namespace Brevitor
