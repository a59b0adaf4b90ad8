#pragma once

// moc needs nothing of the entry, and cannot read the JSON library it includes.
#ifndef Q_MOC_RUN
#include "BrevitorKit/History/HistoryEntry.h"
#endif

#include <QDialog>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace Brevitor {

// The sheet that names an entry's speakers: one field per speaker label, in the given order,
// each with the label as placeholder and a short quote of what that speaker said, in a list
// that scrolls past 320 high. A window-modal dialog 420 wide. "Cancel" and Escape close it;
// "Save" and Return hand every name to `save` once, blank ones included, and close it at once.
class SpeakerNamesSheet : public QDialog {
    Q_OBJECT

public:
    using Names = std::map<std::string, std::string>;
    using Save = std::function<void(Names)>;

    static constexpr int sheetWidth = 420;
    static constexpr int listHeight = 320;
    static constexpr std::size_t quoteLength = 120;

    SpeakerNamesSheet(
        BrevitorKit::HistoryEntry entry, std::vector<std::string> labels, Save save, QWidget* parent = nullptr);

    // What follows the first "label: " in the first paragraph of the transcript that holds it,
    // cut to its first 120 characters; none when no paragraph holds it. One pass over the
    // transcript finds the quotes of every label.
    static std::map<std::string, std::string> quotes(
        const std::optional<std::string>& transcript, const std::vector<std::string>& labels);

    // The parts, for tests.
    QLabel* title() const { return title_; }
    QLabel* explanation() const { return explanation_; }
    QScrollArea* list() const { return list_; }
    const std::vector<QLineEdit*>& fields() const { return fields_; }
    // The quote shown under the field of label `index`, if any.
    QWidget* quote(std::size_t index) const { return quotes_.at(index); }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return saveButton_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void saveNames();
    void applyLooks();
    void fitHeight();

    BrevitorKit::HistoryEntry entry_;
    std::vector<std::string> labels_;
    Save save_;

    QLabel* title_ = nullptr;
    QLabel* explanation_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* groups_ = nullptr;
    std::vector<QLineEdit*> fields_;
    std::vector<QWidget*> quotes_;
    QPushButton* cancel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

} // namespace Brevitor
