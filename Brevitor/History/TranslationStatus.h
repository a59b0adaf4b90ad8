#pragma once

// moc needs nothing of the entry, and cannot read the JSON library it includes.
#ifndef Q_MOC_RUN
#include "BrevitorKit/History/HistoryEntry.h"
#endif

#include <QWidget>

class QLabel;
class QProgressBar;

namespace Brevitor {

class BusyIndicator;
class HistoryModel;
class WarningLabel;

// The status line of an entry's translation: what is being translated and how far it has got
// while a translation of this entry runs, else this entry's last failure, else nothing (the
// line is hidden).
class TranslationStatus : public QWidget {
    Q_OBJECT

public:
    static constexpr int barWidth = 260;

    TranslationStatus(HistoryModel& history, BrevitorKit::HistoryEntry entry, QWidget* parent = nullptr);

    void setEntry(BrevitorKit::HistoryEntry entry);
    const BrevitorKit::HistoryEntry& entry() const { return entry_; }

    QLabel* text() const { return text_; }
    QProgressBar* progressBar() const { return bar_; }
    BusyIndicator* busy() const { return busy_; }
    WarningLabel* problemLabel() const { return problem_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void applyLooks();

    HistoryModel& history_;
    BrevitorKit::HistoryEntry entry_;

    QWidget* running_ = nullptr;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    BusyIndicator* busy_ = nullptr;
    WarningLabel* problem_ = nullptr;
};

} // namespace Brevitor
