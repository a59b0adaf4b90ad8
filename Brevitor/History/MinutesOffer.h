#pragma once

#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/TaskGroup.h"
// moc needs nothing of the entry, and cannot read the JSON library it includes.
#ifndef Q_MOC_RUN
#include "BrevitorKit/History/HistoryEntry.h"
#endif

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;

namespace Brevitor {

class HistoryModel;
class LinkButton;
class WarningLabel;

// The offer to turn a saved recording or file into meeting minutes: a link-style button, the
// progress of this entry's minutes job in its place while it runs, and the failure of this
// entry's last job below the button.
//
// The number of parts the job would send is worked out when the entry's text changes, never
// while drawing: a short text on the spot, a long one on a worker, with the button disabled
// until its count is known.
class MinutesOffer : public QWidget {
    Q_OBJECT

public:
    using Done = std::function<void()>;

    static constexpr int barWidth = 260;
    // Texts up to this many bytes are counted on the GUI thread, larger ones on a worker.
    static constexpr std::size_t countedInPlace = 256 * 1024;

    // `onDone` runs once after a job started here has left the entry with minutes.
    MinutesOffer(HistoryModel& history, BrevitorKit::HistoryEntry entry, Done onDone, QWidget* parent = nullptr);
    ~MinutesOffer() override;

    void setEntry(BrevitorKit::HistoryEntry entry);
    const BrevitorKit::HistoryEntry& entry() const { return *entry_; }

    // The number of parts of the entry's text, once known.
    std::optional<std::size_t> partCount() const { return partCount_; }

    LinkButton* button() const { return button_; }
    QLabel* progressText() const { return progressText_; }
    QProgressBar* progressBar() const { return bar_; }
    WarningLabel* problemLabel() const { return problem_; }

signals:
    // The part count became known.
    void partCountChanged();

private:
    void countParts();
    void start();
    void sync();
    void applyLooks();

protected:
    void changeEvent(QEvent* event) override;

private:
    HistoryModel& history_;
    std::shared_ptr<const BrevitorKit::HistoryEntry> entry_;
    Done onDone_;
    std::optional<std::size_t> partCount_;
    std::uint64_t counting_ = 0;

    QWidget* offer_ = nullptr;
    LinkButton* button_ = nullptr;
    WarningLabel* problem_ = nullptr;
    QWidget* running_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* bar_ = nullptr;

    // Declared last: destroying them stops and joins a count still running.
    BrevitorKit::TaskGroup retired_;
    std::optional<BrevitorKit::BackgroundTask<void>> count_;
};

} // namespace Brevitor
