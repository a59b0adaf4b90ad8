/*
 * Shows one entry's answered questions as cards above a field for the next question, and sends
 * that question through the history model. The model holds which entry is being asked about and
 * the last problem; sync reads both again and sets the controls to match, after a model signal, a
 * new entry or an edit. Edits pass through draftChanged first, which cuts and counts the draft
 * that sync then uses. A question leaves through send, whose callback empties the field unless the
 * model reports a problem for that entry.
 */
#include "Brevitor/History/AskSection.h"

#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BusyIndicator.h"
#include "Brevitor/Shell/TextStyles.h"
#include "Brevitor/Shell/WarningLabel.h"
#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Brevitor {

using BrevitorKit::HistoryEntry;
namespace UnicodeText = BrevitorKit::UnicodeText;

namespace {

const QString askText = QStringLiteral("Ask");
const QString askingText = QStringLiteral("Asking");

// The length in UTF-16 units of the first `count` user-perceived characters of `text`. Looks
// at a window that grows only until it holds one character more, so a long text costs about
// as much as those characters.
qsizetype leadingLength(const QString& text, std::size_t count)
{
    // Four UTF-16 units for each character plus 64 is a first guess: for 10 characters the window
    // is 104 units. Characters built from long sequences can need more, and the loop then doubles
    // the window.
    qsizetype window = std::min<qsizetype>(text.size(), qsizetype(count) * 4 + 64);
    for (;;) {
        const bool whole = window >= text.size();
        QString part = text.left(window);
        // A cut between the two halves of a surrogate pair leaves a lone half that UTF-8 cannot
        // express. The part is not empty here, since a window shorter than the text holds at least
        // 64 units.
        if (!whole && part.back().isHighSurrogate()) part.chop(1);
        const std::string utf8 = part.toStdString();
        const auto rest = BrevitorKit::MinutesText::droppingCharacters(utf8, count);
        // A character that starts after the first `count` ends them: text after the window
        // cannot change where they end.
        if (!rest.empty()) return QString::fromStdString(utf8.substr(0, utf8.size() - rest.size())).size();
        // The text has no more than `count` characters, so all of it counts.
        if (whole) return text.size();
        window = std::min<qsizetype>(text.size(), window * 2);
    }
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Gives the widget its own text colour. The palette change goes to that widget and not to its
// parent, so calling this from the section's changeEvent does not set off another round.
void paint(QWidget* widget, const QColor& colour)
{
    QPalette own = widget->palette();
    own.setColor(QPalette::WindowText, colour);
    widget->setPalette(own);
}

// One answered question: the question, semibold, over its answer, both plain, wrapped and
// selectable, on a rounded fill.
class QuestionCard : public QWidget {
public:
    QuestionCard(const QString& question, const QString& answer, QWidget* parent)
        : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(6);
        question_ = plainLabel(question, this);
        answer_ = plainLabel(answer, this);
        question_->setObjectName(QStringLiteral("question"));
        answer_->setObjectName(QStringLiteral("answer"));
        for (auto* label : {question_, answer_}) {
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            column->addWidget(label);
        }
        applyFonts();
    }

    QLabel* question() const { return question_; }
    QLabel* answer() const { return answer_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, Brand::cardFill(palette()));
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // The question's font is derived from the card's, so it is made anew when that changes;
        // the answer label simply inherits.
        if (event->type() == QEvent::FontChange) applyFonts();
    }

private:
    void applyFonts() { question_->setFont(TextStyles::weighted(font(), QFont::DemiBold)); }

    QLabel* question_ = nullptr;
    QLabel* answer_ = nullptr;
};

} // namespace

// The question field: plain text only, and a paste never brings in more than one character
// past the limit, however long it is.
class AskField : public QPlainTextEdit {
public:
    explicit AskField(QWidget* parent)
        : QPlainTextEdit(parent)
    {
    }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override { return source->hasText(); }

    void insertFromMimeData(const QMimeData* source) override
    {
        if (!source->hasText()) return;
        const QString text = source->text();
        // The one character past the limit lets draftChanged see that the draft is too long and
        // cut it, while the rest of a huge paste never enters the document.
        insertPlainText(text.left(leadingLength(text, AskSection::questionLimit + 1)));
        ensureCursorVisible();
    }
};

// "Ask", or a small busy indicator 30 wide in place of its title while this entry's question
// runs; the button keeps its size either way.
class AskButton : public QPushButton {
public:
    explicit AskButton(QWidget* parent)
        : QPushButton(askText, parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        busy_ = new BusyIndicator(QSize(30, 16), this);
        busy_->hide();
        layout->addWidget(busy_, 0, Qt::AlignCenter);
        setAccessibleName(askText);
        setAutoDefault(false);
    }

    // Asks whether the indicator is hidden within the button, not whether it is on screen, so the
    // answer also holds while the section itself is hidden.
    bool busy() const { return busy_->isVisibleTo(this); }

    void setBusy(bool busy)
    {
        if (busy == this->busy()) return;
        setText(busy ? QString() : askText);
        // With the title emptied, the accessible name is what still tells a screen reader what the
        // button is.
        setAccessibleName(busy ? askingText : askText);
        busy_->setVisible(busy);
    }

    QSize sizeHint() const override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        // Measures with the title even while it is blanked out. The content is at least 30 wide to
        // hold the indicator: a title 24 wide still gives 30.
        option.text = askText;
        const QFontMetrics metrics(font());
        const QSize content(std::max(metrics.horizontalAdvance(askText), 30), metrics.height());
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    BusyIndicator* busy_ = nullptr;
};

AskSection::AskSection(HistoryModel& history, HistoryEntry entry, QWidget* parent)
    : QWidget(parent)
    , history_(history)
    , entry_(std::move(entry))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);

    title_ = plainLabel(QStringLiteral("Ask about this recording"), this);
    column_->addWidget(title_);

    cardList_ = new QWidget(this);
    cardColumn_ = new QVBoxLayout(cardList_);
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    cardColumn_->setSpacing(14);
    column_->addWidget(cardList_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    field_ = new AskField(this);
    field_->setAccessibleName(title_->text());
    // Tab moves on to the next control instead of inserting a tab character.
    field_->setTabChangesFocus(true);
    field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->installEventFilter(this);
    connect(field_, &QPlainTextEdit::textChanged, this, &AskSection::draftChanged);
    // The document's size also changes when a new width wraps the text differently, so the height
    // follows resizing as well as typing.
    connect(field_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        &AskSection::updateFieldHeight);
    row->addWidget(field_, 1, Qt::AlignBottom);
    ask_ = new AskButton(this);
    connect(ask_, &QPushButton::clicked, this, &AskSection::send);
    row->addWidget(ask_, 0, Qt::AlignBottom);
    column_->addLayout(row);

    counter_ = plainLabel(QString(), this);
    column_->addWidget(counter_);

    caption_ = plainLabel(QString(), this);
    caption_->setWordWrap(true);
    column_->addWidget(caption_);
    problem_ = new WarningLabel(this);
    column_->addWidget(problem_);
    // Height the host gives beyond what the section needs stays below it.
    column_->addStretch(1);

    // Ctrl+Return presses "Ask" anywhere in the section; the field takes it itself (see
    // eventFilter).
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* press = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        // Fires only while the focus is inside this section.
        press->setContext(Qt::WidgetWithChildrenShortcut);
        connect(press, &QShortcut::activated, this, [this] {
            if (ask_->isEnabled()) ask_->click();
        });
    }

    connect(&history_, &HistoryModel::askingChanged, this, &AskSection::sync);
    connect(&history_, &HistoryModel::askProblemChanged, this, &AskSection::sync);
    applyFonts();
    showCards();
    sync();
    updateFieldHeight();
}

QPlainTextEdit* AskSection::field() const { return field_; }

QPushButton* AskSection::askButton() const { return ask_; }

QString AskSection::draft() const { return field_->toPlainText(); }

std::vector<std::pair<QLabel*, QLabel*>> AskSection::cards() const
{
    std::vector<std::pair<QLabel*, QLabel*>> cards;
    for (int index = 0; index < cardColumn_->count(); ++index)
        if (auto* card = dynamic_cast<QuestionCard*>(cardColumn_->itemAt(index)->widget()))
            cards.emplace_back(card->question(), card->answer());
    return cards;
}

// Shows another entry, or a newer state of the same one. The draft stays in the field, and asking
// and problemMessage answer for the new id from here on.
void AskSection::setEntry(HistoryEntry entry)
{
    if (entry == entry_) return;
    entry_ = std::move(entry);
    showCards();
    sync();
}

// A question running for another entry does not count, so this section does not look busy then.
bool AskSection::asking() const { return history_.asking() == entry_.id; }

std::optional<std::string> AskSection::problemMessage() const
{
    const auto& problem = history_.askProblem();
    if (problem && problem->entry == entry_.id) return problem->message;
    return std::nullopt;
}

void AskSection::showCards()
{
    std::vector<std::pair<std::string, std::string>> cards;
    cards.reserve(entry_.questions.size());
    for (const auto& asked : entry_.questions)
        cards.emplace_back(asked.question, entry_.named(asked.answer));
    // Unchanged texts keep their widgets, and with them any text the user has selected in a card.
    if (cards == shownCards_) return;
    shownCards_ = std::move(cards);
    while (auto* item = cardColumn_->takeAt(0)) {
        // The layout hands over the item but does not own its widget, so both have to be deleted.
        delete item->widget();
        delete item;
    }
    for (const auto& [question, answer] : shownCards_) {
        auto* card = new QuestionCard(QString::fromStdString(question), QString::fromStdString(answer), cardList_);
        cardColumn_->addWidget(card);
        // A child added to a parent that is already visible starts out hidden.
        card->show();
    }
    // While hidden, the empty list takes no spacing in the column, so the title is not followed by
    // a double gap.
    cardList_->setVisible(!shownCards_.empty());
}

// Brings the controls in line with the model, the entry and the draft count. It can run at any
// time and any number of times; the only thing it carries from one run to the next is whether the
// field is owed the focus.
void AskSection::sync()
{
    const bool running = asking();
    const auto problem = problemMessage();
    field_->setPlaceholderText(entry_.questions.empty() ? QStringLiteral("What did they say about\u2026?")
                                                        : QStringLiteral("Ask another question"));
    // Disabling the field takes its focus away, so this is noted beforehand, and only on the first
    // pass of a run: later passes find the field disabled and would record false.
    if (running && field_->isEnabled()) refocus_ = field_->hasFocus();
    field_->setEnabled(!running);
    if (!running && refocus_) {
        refocus_ = false;
        field_->setFocus();
    }
    const bool blank = UnicodeText::trimmed(field_->toPlainText().toStdString()).empty();
    ask_->setBusy(running);
    // A draft of nothing but white space counts as blank and cannot be sent.
    ask_->setEnabled(!running && !blank);

    counter_->setVisible(draftCount_ >= counterFrom);
    counter_->setText(QStringLiteral("%1 of %2 characters").arg(draftCount_).arg(questionLimit));
    counter_->setAccessibleName(counter_->text());

    problem_->setVisible(problem.has_value());
    if (problem) problem_->setMessage(QString::fromStdString(*problem));
    // The caption and the problem take turns, so one of them is showing at any time.
    caption_->setVisible(!problem);
    caption_->setText(running ? QStringLiteral("Reading the recording\u2026")
                              : QStringLiteral("Answers point to the moments they come from."));
    applyColours();
}

// The draft never stays longer than the limit: what goes past it is cut, and the cursor goes
// to the end.
void AskSection::draftChanged()
{
    // Removing the excess below emits textChanged again; the flag makes that nested call return
    // before it counts or cuts.
    if (limiting_) return;
    const QString text = field_->toPlainText();
    // The bound is one past the limit, because a bound equal to the limit could not tell a full
    // draft from one that is too long.
    draftCount_ = UnicodeText::characterCount(text.toStdString(), questionLimit + 1);
    if (draftCount_ > questionLimit) {
        limiting_ = true;
        QTextCursor cut(field_->document());
        // Cursor positions count UTF-16 units, not characters: an emoji made of a surrogate pair
        // is one character but moves the position by two. leadingLength converts, so the cut does
        // not fall inside a character.
        cut.setPosition(int(leadingLength(text, questionLimit)));
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        limiting_ = false;
        field_->moveCursor(QTextCursor::End);
        draftCount_ = questionLimit;
    }
    sync();
}

// Return in the field calls this directly, without the button, so the checks behind the button's
// enabled state are made again here. Trimming serves only the check; the question goes out as
// typed.
void AskSection::send()
{
    const std::string question = field_->toPlainText().toStdString();
    if (UnicodeText::trimmed(question).empty() || asking()) return;
    // Copied because setEntry may replace entry_ before the callback runs.
    const auto id = entry_.id;
    // Whether the model took the question: one it ignores (another question runs) or refuses
    // at once leaves the draft in place, as a failure does.
    auto started = std::make_shared<bool>(false);
    // The callback can outlive the section, hence the guarded pointer. If it runs inside ask
    // itself, `started` is still false and the draft stays. Later on, a problem recorded for this
    // id also keeps the draft, so the user can try again; otherwise the field is cleared, which
    // runs draftChanged and so resets the counter and the button.
    history_.ask(question, id, [self = QPointer<AskSection>(this), started, id] {
        if (!self || !*started) return;
        const auto& problem = self->history_.askProblem();
        if (problem && problem->entry == id) return;
        self->field_->clear();
    });
    *started = history_.asking() == id;
}

// Grows from one line to four with what the field holds, and scrolls beyond.
void AskSection::updateFieldHeight()
{
    // A plain text edit's document layout reports its height in lines, not pixels, so this is a
    // line count that includes wrapped lines.
    const int needed = int(std::ceil(field_->document()->documentLayout()->documentSize().height()));
    const int lines = std::clamp(needed, 1, 4);
    // The scroll bar shows only once the field holds more than it shows.
    field_->setVerticalScrollBarPolicy(needed > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // With a line spacing of 16, two lines, a margin of 4 and a frame of 1 this gives 32 + 8 + 2 =
    // 42.
    const int height = QFontMetrics(field_->font()).lineSpacing() * lines
        + int(std::ceil(2 * field_->document()->documentMargin())) + 2 * field_->frameWidth();
    if (field_->minimumHeight() == height && field_->maximumHeight() == height) return;
    field_->setFixedHeight(height);
}

bool AskSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The field handles every Return itself, Ctrl+Return included.
            if (event->type() == QEvent::ShortcutOverride) {
                // Qt offers a key as ShortcutOverride before it matches shortcuts. Accepting it
                // makes the key arrive as an ordinary KeyPress, handled below, and keeps the
                // section's own Ctrl+Return shortcut from firing.
                event->accept();
                return true;
            }
            const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
            // Shift is tested first, so Ctrl+Shift+Return starts a new line and does not send.
            if (modifiers & Qt::ShiftModifier) {
                field_->textCursor().insertText(QStringLiteral("\n"));
            } else if (modifiers & Qt::ControlModifier) {
                if (ask_->isEnabled()) ask_->click();
            } else {
                send();
            }
            // Swallowing the key keeps the editor from adding a line break of its own.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AskSection::applyFonts()
{
    const QFont base = font();
    title_->setFont(TextStyles::headline(base));
    // Digits of equal width keep the counter from shifting as the number changes.
    counter_->setFont(TextStyles::monospacedDigits(TextStyles::caption(base)));
    caption_->setFont(TextStyles::caption(base));
    // The field inherits the new font, and its fixed height was worked out from the old line
    // spacing.
    updateFieldHeight();
}

void AskSection::applyColours()
{
    const QPalette& window = palette();
    paint(caption_, Brand::secondaryText(window));
    // draftChanged caps the count at the limit, so the warning colour means that the draft is
    // full.
    paint(counter_, draftCount_ >= questionLimit ? Brand::warning(window) : Brand::secondaryText(window));
}

void AskSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive while the constructor is still building. problem_ is the last
    // widget made there, so once it is set the others used below exist too.
    if (!problem_) return;
    if (event->type() == QEvent::PaletteChange) applyColours();
    if (event->type() == QEvent::FontChange) applyFonts();
}

} // namespace Brevitor
