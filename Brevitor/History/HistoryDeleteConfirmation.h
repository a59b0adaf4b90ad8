#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace Brevitor {

// The question every deletion of a saved summary passes through: "Delete this summary?", the
// entry's title in the message, one destructive "Delete" and "Cancel". Cancel is the default
// button, so Return never deletes by accident; Escape and the window's close button cancel. A
// window-modal dialog that deletes itself once closed. GUI thread only.
class HistoryDeleteConfirmation : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* title = "Delete this summary?";

    // "“" + the title + "” will be removed from your history. This can't be undone."
    static QString message(const std::string& entryTitle);
    // The colour of a destructive action's text over the palette's buttons.
    static QColor destructive(const QPalette& palette);

    // `onDelete` runs once, when "Delete" is chosen; `onClosed` whenever the dialog closes, either way.
    HistoryDeleteConfirmation(const std::string& entryTitle, std::function<void()> onDelete,
        std::function<void()> onClosed = {}, QWidget* parent = nullptr);

    // Builds it over `parent` and opens it.
    static HistoryDeleteConfirmation* present(QWidget* parent, const std::string& entryTitle,
        std::function<void()> onDelete, std::function<void()> onClosed = {});

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLooks();

    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace Brevitor
