#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace Brevitor {

namespace Symbols {
class SymbolView;
}

// A failure shown as one label: the symbol "exclamationmark.circle" and the message, in the
// callout font and the warning colour of the palette it is drawn in. The message is plain text,
// wraps, and is the label's accessible name. It offers nothing to press.
class WarningLabel : public QWidget {
public:
    explicit WarningLabel(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    QLabel* text() const { return text_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLooks();

    QVBoxLayout* symbolColumn_ = nullptr;
    Symbols::SymbolView* symbol_ = nullptr;
    QLabel* text_ = nullptr;
};

} // namespace Brevitor
