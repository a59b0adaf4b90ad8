#pragma once

// moc needs nothing of the entry, and cannot read the JSON library it includes.
#ifndef Q_MOC_RUN
#include "BrevitorKit/History/HistoryEntry.h"
#endif

#include <QWidget>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace Brevitor {

class HistoryModel;
class WarningLabel;
class AskButton;
class AskField;

// The questions of one saved entry: the answered ones as cards, oldest first, a field for a new
// question with "Ask", a counter as the question nears its limit, and one status line (the
// question running, this entry's last failure, or a caption). It holds only the text being
// typed; the running question, its failure and the answers live in the model and the entry.
//
// In the field Return sends, Shift+Return starts a new line, and Ctrl+Return presses "Ask".
class AskSection : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t questionLimit = 500;
    // The counter shows from this many characters on.
    static constexpr std::size_t counterFrom = 400;

    AskSection(HistoryModel& history, BrevitorKit::HistoryEntry entry, QWidget* parent = nullptr);

    // The entry as the model's newest reload has it; the host passes every new value.
    void setEntry(BrevitorKit::HistoryEntry entry);
    const BrevitorKit::HistoryEntry& entry() const { return entry_; }

    // The parts, for the host and for tests.
    QLabel* title() const { return title_; }
    QPlainTextEdit* field() const;
    QPushButton* askButton() const;
    QLabel* counter() const { return counter_; }
    QLabel* caption() const { return caption_; }
    WarningLabel* problemLabel() const { return problem_; }
    // The cards' question and answer texts, in list order.
    std::vector<std::pair<QLabel*, QLabel*>> cards() const;

    // The text being typed, as the field holds it.
    QString draft() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool asking() const;
    std::optional<std::string> problemMessage() const;
    void send();
    void draftChanged();
    void sync();
    void showCards();
    void updateFieldHeight();
    void applyFonts();
    void applyColours();

    HistoryModel& history_;
    BrevitorKit::HistoryEntry entry_;
    // What the cards show: each question and its answer with the names put in.
    std::vector<std::pair<std::string, std::string>> shownCards_;
    std::size_t draftCount_ = 0;
    bool limiting_ = false;
    bool refocus_ = false;

    QVBoxLayout* column_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* cardList_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    AskField* field_ = nullptr;
    AskButton* ask_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* caption_ = nullptr;
    WarningLabel* problem_ = nullptr;
};

} // namespace Brevitor
