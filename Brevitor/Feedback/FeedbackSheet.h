#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Brevitor {

class FeedbackModel;
class StarPicker;
class SendButton;
namespace Symbols {
class SymbolView;
}

// The feedback sheet: a window-modal dialog, 440 wide and as tall as its content, with the
// form (stars, the note, who wrote it, the details toggle, the last problem, Cancel and Send)
// and, once a note was sent, the thanks. Its controls write the model's draft directly.
// Return sends, also in the note; Shift+Return starts a new line there; Escape and Cancel
// close it, also while a note is being sent.
class FeedbackSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 440;

    explicit FeedbackSheet(FeedbackModel& feedback, QWidget* parent = nullptr);

    // The form's parts, for the window that shows them and for tests.
    QWidget* form() const { return form_; }
    QWidget* thanks() const { return thanks_; }
    StarPicker* stars() const { return stars_; }
    QLabel* heading() const { return heading_; }
    QPlainTextEdit* note() const { return note_; }
    QLabel* counter() const { return counter_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* roleField() const { return role_; }
    QCheckBox* quoteToggle() const { return quote_; }
    QLabel* privacyText() const { return privacy_; }
    QCheckBox* detailsToggle() const { return details_; }
    QWidget* problemRow() const { return problemRow_; }
    QLabel* problemText() const { return problemText_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* sendButton() const;
    QLabel* thanksMessage() const { return message_; }
    QPushButton* doneButton() const { return done_; }

    // How many lines of the note show before it scrolls: 3 to 6, by what it holds.
    int noteLines() const { return noteLines_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeForm();
    QWidget* makeThanks();
    void sync();
    void writeText();
    void writeField();
    void updateNoteHeight();
    void fitHeight();
    void applyFonts();
    void applyColours();

    FeedbackModel& feedback_;
    // The note's text as last handed to or taken from the model.
    std::string shownText_;
    bool syncing_ = false;
    int noteLines_ = 3;

    QWidget* form_ = nullptr;
    QLabel* title_ = nullptr;
    StarPicker* stars_ = nullptr;
    QWidget* section_ = nullptr;
    QLabel* heading_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QLabel* counter_ = nullptr;
    QWidget* praise_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* role_ = nullptr;
    QCheckBox* quote_ = nullptr;
    QLabel* privacy_ = nullptr;
    QCheckBox* details_ = nullptr;
    QWidget* problemRow_ = nullptr;
    Symbols::SymbolView* problemIcon_ = nullptr;
    QLabel* problemText_ = nullptr;
    QLabel* footnote_ = nullptr;
    QPushButton* cancel_ = nullptr;
    SendButton* send_ = nullptr;

    QWidget* thanks_ = nullptr;
    Symbols::SymbolView* heart_ = nullptr;
    QLabel* thanksTitle_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace Brevitor
