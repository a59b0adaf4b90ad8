/*
 * Shows styled runs in a read-only text edit that reports the height its text needs at a given
 * width. fill() writes the runs into the document, cutting very long lines into several blocks,
 * and textBetween() undoes those cuts whenever text is read out or copied. The measured height is
 * kept for one width and is dropped when the content or the font changes.
 */
#include "Brevitor/Record/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace Brevitor {

SelectableText::SelectableText(const StyledText& text, const QFont& font, qreal lineSpacing, QWidget* parent)
    : QTextEdit(parent)
    , runs_(text)
    , base_(font)
    , lineSpacing_(lineSpacing)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A click selects; Tab passes by, as it does past a label.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setViewportMargins(0, 0, 0, 0);
    // Without margins or a frame the text is as wide as the widget, which heightForWidth() relies
    // on when it measures.
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(base_);
    fill();
}

namespace {

// A line longer than this is laid out in pieces of this length, each a block of its own marked as
// the same line going on: the text layout slows down far more than in proportion with the length
// of one block, so one huge line would hold the interface for minutes.
constexpr qsizetype longestBlock = 1000;
// The block property by which textBetween() tells a cut from a real line break.
constexpr int continuesLine = QTextFormat::UserProperty + 1;

} // namespace

// Rebuilds the document from runs_. inBlock counts the characters in the current block and carries
// over from run to run, since a line may span several runs. A line of 2500 characters becomes
// blocks of 1000, 1000 and 500, the last two marked as continued.
void SelectableText::fill()
{
    document()->clear();
    document()->setDefaultFont(base_);
    QTextCursor cursor(document());
    QTextBlockFormat block;
    block.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    QTextBlockFormat continued = block;
    continued.setProperty(continuesLine, true);
    cursor.setBlockFormat(block);
    qsizetype inBlock = 0;
    for (const auto& run : runs_) {
        QTextCharFormat format;
        format.setFontWeight(run.semibold ? QFont::DemiBold : QFont::Normal);
        qsizetype from = 0;
        while (from < run.text.size()) {
            const qsizetype lineEnd = run.text.indexOf(u'\n', from);
            const qsizetype end = lineEnd < 0 ? run.text.size() : lineEnd;
            while (from < end) {
                // Checked only when more text follows, so a line of exactly 1000 characters gets
                // no empty block after it.
                if (inBlock == longestBlock) {
                    cursor.insertBlock(continued, format);
                    inBlock = 0;
                }
                const qsizetype take = std::min(end - from, longestBlock - inBlock);
                cursor.insertText(run.text.mid(from, take), format);
                from += take;
                inBlock += take;
            }
            if (lineEnd >= 0) {
                // The format is given explicitly, because a new block would otherwise take over
                // the continued mark of the one before.
                cursor.insertBlock(block, format);
                inBlock = 0;
                from = lineEnd + 1;
            }
        }
    }
    measuredWidth_ = -1;
    updateGeometry();
}

// The character count includes the document's final paragraph separator, hence the 1 taken off.
QString SelectableText::text() const { return textBetween(0, document()->characterCount() - 1); }

// Takes document positions, with `end` excluded. A block that begins after `start` adds a line
// break first, unless it continues a line. For "ab" and "cd" on two lines, the blocks begin at 0
// and 3, and the range 1 to 4 gives "b", a break and "c".
QString SelectableText::textBetween(int start, int end) const
{
    QString text;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (block.position() > start && !block.blockFormat().boolProperty(continuesLine)) text += u'\n';
        const int from = std::max(start, block.position()) - block.position();
        // A block's length counts its separator, which is left out here.
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        if (to > from) text += block.text().mid(from, to - from);
    }
    return text;
}

QMimeData* SelectableText::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    const QTextCursor selection = textCursor();
    data->setText(textBetween(selection.selectionStart(), selection.selectionEnd()));
    return data;
}

// Lays out the shown document itself at `width`, which is why constness is cast away. Layouts ask
// repeatedly, so the same width is answered from the last result. Rounding up keeps the last line
// from losing a fraction of a pixel.
int SelectableText::heightForWidth(int width) const
{
    if (width == measuredWidth_) return measuredHeight_;
    auto* self = const_cast<SelectableText*>(this);
    self->document()->setTextWidth(std::max(1, width));
    self->measuredWidth_ = width;
    self->measuredHeight_ = int(std::ceil(document()->size().height()));
    return measuredHeight_;
}

QSize SelectableText::sizeHint() const
{
    // Wide enough for a readable line; the layout gives it the width it has.
    const int width = this->width() > 0 ? this->width() : int(QFontMetricsF(base_).averageCharWidth() * 60);
    return {width, heightForWidth(width)};
}

QSize SelectableText::minimumSizeHint() const
{
    return {int(QFontMetricsF(base_).averageCharWidth() * 8), heightForWidth(std::max(1, width()))};
}

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // The new width may wrap the text differently; the layout is asked again only if the height no
    // longer fits.
    if (heightForWidth(width()) != height()) updateGeometry();
}

void SelectableText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Other glyph sizes change the wrapping even at the same width, so the old measure must
        // not be reused.
        measuredWidth_ = -1;
        updateGeometry();
    }
}

} // namespace Brevitor
