#pragma once

#include <QLabel>
#include <QString>

namespace Brevitor {

// A label of one line of plain text that shows what fits its width, elided where `mode` says,
// again at each resize and font change. Assistive technology reads the whole text.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent);

    void setFullText(const QString& full);
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString full_;
};

} // namespace Brevitor
