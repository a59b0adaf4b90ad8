#pragma once

#include "Brevitor/Record/StyledText.h"

#include <QTextEdit>

namespace Brevitor {

// Read-only text the user can select and copy, at its full height: it wraps onto as many lines
// as it needs at the width it is given and is never cut or scrolled. The runs go in as plain
// text with their weights as character formats, so nothing in them is read as markup.
class SelectableText : public QTextEdit {
    Q_OBJECT

public:
    // `lineSpacing` pixels are added between lines.
    SelectableText(const StyledText& text, const QFont& font, qreal lineSpacing, QWidget* parent = nullptr);

    const StyledText& runs() const { return runs_; }
    // The text as given, whatever blocks it is laid out in.
    QString text() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Copies the selection as plain text, with no line break where a long line was cut into pieces.
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fill();
    QString textBetween(int start, int end) const;

    StyledText runs_;
    QFont base_;
    qreal lineSpacing_;
    int measuredWidth_ = -1;
    int measuredHeight_ = 0;
};

} // namespace Brevitor
