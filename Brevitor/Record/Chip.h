#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace Brevitor {

// A small capsule label: a symbol and a text, in the callout font at medium weight, on a
// faint capsule. The text is shown as it is, as plain text.
class Chip : public QWidget {
public:
    Chip(QString text, QString symbol, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    const QString& symbol() const { return symbol_; }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLooks();

    QString text_;
    QString symbol_;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace Brevitor
