/*
 * Lets the user write and send a note, then shows thanks in the same window. Edits take a round
 * trip: a widget's handler copies the model's draft, changes its part and sets it back, and the
 * model's changed signal runs sync(), which shows the whole state again. syncing_ and shownText_
 * keep that from echoing back into the model or disturbing the text being typed. Form and thanks
 * both exist from the start and trade visibility, and the window is resized to whatever shows.
 */
#include "Brevitor/Feedback/FeedbackSheet.h"

#include "Brevitor/Feedback/FeedbackLooks.h"
#include "Brevitor/Feedback/FeedbackModel.h"
#include "Brevitor/Feedback/FeedbackTexts.h"
#include "Brevitor/Feedback/StarPicker.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BusyIndicator.h"
#include "Brevitor/Shell/Symbols.h"
#include "Brevitor/Shell/TextStyles.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Brevitor {

using BrevitorKit::Feedback;

namespace {

constexpr int shownAbove = 421; // the counter shows from this many characters on

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default and would render text that looks like markup; as plain
    // text it shows as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Send, or the busy indicator in place of its title while a note is being sent; its width
// stays the same either way.
class SendButton : public QPushButton {
public:
    explicit SendButton(QWidget* parent)
        : QPushButton(QStringLiteral("Send"), parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        busy_ = new BusyIndicator(QSize(40, 16), this);
        busy_->hide();
        layout->addWidget(busy_, 0, Qt::AlignCenter);
        setAccessibleName(QStringLiteral("Send"));
    }

    void setBusy(bool busy)
    {
        // isVisibleTo() asks whether the indicator would show if the button did, so the test also
        // holds while the sheet itself isn't on screen yet.
        if (busy == busy_->isVisibleTo(this)) return;
        setText(busy ? QString() : QStringLiteral("Send"));
        // The visible text is empty while busy, so a screen reader depends on this name.
        setAccessibleName(busy ? QStringLiteral("Sending") : QStringLiteral("Send"));
        busy_->setVisible(busy);
    }

    // As large as with its title, whichever it shows.
    QSize sizeHint() const override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        // The option carries the text now shown, which is empty while busy; putting the title back
        // keeps the size constant. The 40 is the indicator's width: a title 31 pixels wide still
        // gets 40 pixels of content, one of 52 gets 52.
        option.text = QStringLiteral("Send");
        const QFontMetrics metrics(font());
        const QSize content(std::max(metrics.horizontalAdvance(option.text), 40), metrics.height());
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    BusyIndicator* busy_ = nullptr;
};

FeedbackSheet::FeedbackSheet(FeedbackModel& feedback, QWidget* parent)
    : QDialog(parent)
    , feedback_(feedback)
{
    setWindowTitle(QStringLiteral("Send Feedback"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    form_ = makeForm();
    thanks_ = makeThanks();
    column->addWidget(form_);
    column->addWidget(thanks_);
    applyFonts();
    applyColours();

    using Signal = void (FeedbackModel::*)();
    // One slot serves all five signals, because sync() reads everything from the model anyway.
    // isPresentingChanged is left out: opening and closing is the presenter's part.
    for (const Signal signal : {&FeedbackModel::draftChanged, &FeedbackModel::includesDetailsChanged,
             &FeedbackModel::sendingChanged, &FeedbackModel::problemChanged, &FeedbackModel::sentChanged})
        connect(&feedback_, signal, this, &FeedbackSheet::sync);
    sync();
    // Opened with 4 stars from the card, the sheet is ready for typing; opened with rating 0,
    // focus starts at the first star, as the note is still hidden.
    if (feedback_.draft().rating >= 1 && !feedback_.sent())
        note_->setFocus();
    else if (!feedback_.sent())
        stars_->star(1)->setFocus();
}

// Defined below SendButton because returning send_ as a QPushButton needs the complete class.
QPushButton* FeedbackSheet::sendButton() const { return send_; }

QWidget* FeedbackSheet::makeForm()
{
    auto* form = new QWidget(this);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    title_ = plainLabel(FeedbackTexts::question, form);
    title_->setWordWrap(true);
    column->addWidget(title_);

    stars_ = new StarPicker(24, form);
    connect(stars_, &StarPicker::picked, this, [this](int rating) {
        // Takes the whole draft and changes one field, so the text, name and role already entered
        // survive a change of rating.
        Feedback draft = feedback_.draft();
        draft.rating = rating;
        feedback_.setDraft(draft);
    });
    column->addWidget(stars_, 0, Qt::AlignLeft);

    section_ = new QWidget(form);
    auto* section = new QVBoxLayout(section_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(6);
    heading_ = plainLabel(QString(), section_);
    heading_->setWordWrap(true);
    section->addWidget(heading_);
    note_ = new QPlainTextEdit(section_);
    // Tab moves on to the next field instead of going into the note as a character.
    note_->setTabChangesFocus(true);
    note_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    note_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    note_->installEventFilter(this);
    connect(note_, &QPlainTextEdit::textChanged, this, &FeedbackSheet::writeText);
    // The document's size also changes when the text wraps differently, not just when it is
    // edited, so the height follows the layout rather than textChanged.
    connect(note_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        &FeedbackSheet::updateNoteHeight);
    section->addWidget(note_);
    counter_ = plainLabel(QString(), section_);
    section->addWidget(counter_);
    column->addWidget(section_);

    praise_ = new QWidget(form);
    auto* praise = new QVBoxLayout(praise_);
    praise->setContentsMargins(0, 0, 0, 0);
    praise->setSpacing(10);
    auto* who = new QHBoxLayout;
    who->setSpacing(8);
    name_ = new QLineEdit(praise_);
    name_->setPlaceholderText(QStringLiteral("Name (optional)"));
    name_->setAccessibleName(name_->placeholderText());
    role_ = new QLineEdit(praise_);
    role_->setPlaceholderText(QStringLiteral("Role, like Student (optional)"));
    role_->setAccessibleName(role_->placeholderText());
    for (auto* field : {name_, role_}) {
        // textEdited fires for the user's typing but not for setText(), so writeField needs no
        // syncing_ check.
        connect(field, &QLineEdit::textEdited, this, &FeedbackSheet::writeField);
        who->addWidget(field, 1);
    }
    praise->addLayout(who);
    quote_ = new QCheckBox(QStringLiteral("You can quote me on ") + FeedbackTexts::websiteName(), praise_);
    connect(quote_, &QCheckBox::toggled, this, [this](bool on) {
        // toggled also fires when sync() sets the box, and that must not write to the model.
        if (syncing_) return;
        Feedback draft = feedback_.draft();
        draft.quoteOK = on;
        feedback_.setDraft(draft);
    });
    praise->addWidget(quote_);
    column->addWidget(praise_);

    privacy_
        = plainLabel(QStringLiteral("This goes only to the people who make Glanceway. It's never published."), form);
    privacy_->setWordWrap(true);
    column->addWidget(privacy_);

    details_ = new QCheckBox(QStringLiteral("Include technical details"), form);
    details_->setToolTip(QStringLiteral("The app and system versions, the last recording's numbers (length, CPU) "
                                        "and the last error. Never anything you recorded."));
    connect(details_, &QCheckBox::toggled, this, [this](bool on) {
        if (!syncing_) feedback_.setIncludesDetails(on);
    });
    column->addWidget(details_);

    problemRow_ = new QWidget(form);
    auto* problem = new QHBoxLayout(problemRow_);
    problem->setContentsMargins(0, 0, 0, 0);
    problem->setSpacing(6);
    problemIcon_ = new Symbols::SymbolView(
        QStringLiteral("exclamationmark.circle"), 14, [](const QPalette& palette) { return Brand::warning(palette); },
        problemRow_);
    problem->addWidget(problemIcon_, 0, Qt::AlignTop);
    problemText_ = plainLabel(QString(), problemRow_);
    problemText_->setWordWrap(true);
    problem->addWidget(problemText_, 1);
    column->addWidget(problemRow_);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    footnote_ = plainLabel(QStringLiteral("Nothing from your recordings is sent."), form);
    bottom->addWidget(footnote_, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), form);
    // A push button in a dialog is auto-default unless told otherwise, and would take over Return
    // from Send while it has the focus.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(cancel_);
    send_ = new SendButton(form);
    send_->setDefault(true);
    connect(send_, &QPushButton::clicked, this, [this] { feedback_.send(); });
    bottom->addWidget(send_);
    column->addLayout(bottom);
    return form;
}

QWidget* FeedbackSheet::makeThanks()
{
    auto* thanks = new QWidget(this);
    auto* column = new QVBoxLayout(thanks);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    heart_ = new Symbols::SymbolView(
        QStringLiteral("heart.fill"), 34, [](const QPalette& palette) { return FeedbackLooks::pink(palette); }, thanks);
    column->addWidget(heart_, 0, Qt::AlignHCenter);
    thanksTitle_ = plainLabel(QStringLiteral("Thank you!"), thanks);
    thanksTitle_->setAlignment(Qt::AlignHCenter);
    column->addWidget(thanksTitle_);
    message_ = plainLabel(QString(), thanks);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    column->addWidget(message_);
    column->addSpacing(4);
    done_ = new QPushButton(QStringLiteral("Done"), thanks);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(done_, 0, Qt::AlignHCenter);
    return thanks;
}

// Shows what the model holds.
void FeedbackSheet::sync()
{
    // Filling the widgets below fires textChanged and toggled as if the user had acted. While this
    // is set, their handlers return at once; otherwise they would change the draft in the middle
    // of the sync, and `draft` refers to the model's own object.
    syncing_ = true;
    const Feedback& draft = feedback_.draft();
    const int rating = draft.rating;
    const bool praise = draft.isPraise();
    stars_->setRating(rating);

    section_->setVisible(rating >= 1);
    heading_->setText(praise ? QStringLiteral("What do you use it for?") : QStringLiteral("What should be better?"));
    note_->setAccessibleName(heading_->text());
    note_->setPlaceholderText(praise ? QStringLiteral("I summarize my lectures and study from the chapters\u2026")
                                     : QStringLiteral("Tell us what went wrong or what's missing\u2026"));
    // setPlainText() would move the cursor to the start and clear the undo history, so it runs
    // only for text that didn't come from the note itself. When the user types, writeText() has
    // already stored the new text in shownText_, and the two match here.
    if (draft.text != shownText_) {
        shownText_ = draft.text;
        note_->setPlainText(QString::fromStdString(draft.text));
    }
    // The count is of the trimmed text, in characters rather than bytes. At 420 the counter is
    // hidden, at 421 it appears.
    const std::size_t count = BrevitorKit::UnicodeText::characterCount(BrevitorKit::UnicodeText::trimmed(draft.text));
    counter_->setVisible(count >= std::size_t(shownAbove));
    counter_->setText(QStringLiteral("%1 of %2 characters").arg(count).arg(Feedback::maxText));
    // Only a mark for applyColours(), which runs at the end of the sync and picks the counter's
    // colour by it.
    counter_->setProperty("over", count > std::size_t(Feedback::maxText));

    // Ratings 4 and 5 bring up the name, role and quote fields, 1 to 3 the privacy line, and 0
    // neither.
    praise_->setVisible(rating >= 4);
    privacy_->setVisible(rating >= 1 && rating < 4);
    // Equal text is left alone because setText() would put the cursor at the end while the user is
    // typing in the middle.
    for (auto [field, text] : {std::pair {name_, &draft.name}, std::pair {role_, &draft.role}})
        if (field->text().toStdString() != *text) field->setText(QString::fromStdString(*text));
    quote_->setChecked(draft.quoteOK);
    details_->setVisible(rating >= 1);
    details_->setChecked(feedback_.includesDetails());

    const auto& problem = feedback_.problem();
    problemRow_->setVisible(problem.has_value());
    problemText_->setText(problem ? QString::fromStdString(*problem) : QString());

    send_->setEnabled(draft.isComplete() && !feedback_.sending());
    send_->setBusy(feedback_.sending());

    const bool sent = feedback_.sent();
    if (sent) {
        message_->setText(!praise ? QStringLiteral("We read every note, and this helps us make it better.")
                : draft.quoteOK   ? QStringLiteral("We may share your words on ") + FeedbackTexts::websiteName() + u'.'
                                  : QStringLiteral("It means a lot to a small team."));
    }
    // Has to be read before the two setVisible() calls. With the form showing and sent just turned
    // true, it gives false != true, so Done takes the focus once, at the changeover, and not on
    // later syncs.
    const bool switching = form_->isHidden() != sent;
    form_->setVisible(!sent);
    thanks_->setVisible(sent);
    // Return belongs to the button that is on screen: Send with the form, Done with the thanks.
    send_->setDefault(!sent);
    done_->setDefault(sent);
    if (switching && sent) done_->setFocus();
    syncing_ = false;
    applyColours();
    updateNoteHeight();
    // updateNoteHeight() refits the window only if the note's height changed, but rows may have
    // appeared or gone without that.
    fitHeight();
}

void FeedbackSheet::writeText()
{
    if (syncing_) return;
    // Must be stored before setDraft(), which runs sync() before it returns.
    shownText_ = note_->toPlainText().toStdString();
    Feedback draft = feedback_.draft();
    draft.text = shownText_;
    feedback_.setDraft(draft);
}

void FeedbackSheet::writeField()
{
    Feedback draft = feedback_.draft();
    draft.name = name_->text().toStdString();
    draft.role = role_->text().toStdString();
    feedback_.setDraft(draft);
}

// The note grows from 3 to 6 lines with what it holds, and scrolls beyond.
void FeedbackSheet::updateNoteHeight()
{
    // QPlainTextEdit's document layout gives its height in lines, not pixels. One line counts as 3
    // and nine as 6. For 4 lines with a spacing of 17, a margin of 4 and a frame of 1, the height
    // is 4 * 17 + 2 * 4 + 2 * 1 = 78.
    const int lines = std::clamp(int(std::ceil(note_->document()->documentLayout()->documentSize().height())), 3, 6);
    const int height = QFontMetrics(note_->font()).lineSpacing() * lines
        + int(std::ceil(2 * note_->document()->documentMargin())) + 2 * note_->frameWidth();
    // Stops here when nothing would change, so a resize that lays the text out again can't go
    // round in circles.
    if (lines == noteLines_ && note_->height() == height && note_->minimumHeight() == height) return;
    noteLines_ = lines;
    note_->setFixedHeight(height);
    fitHeight();
}

// Always 440 wide, and as tall as what shows needs at that width.
void FeedbackSheet::fitHeight()
{
    auto* column = layout();
    if (!column) return;
    // The inner layouts go first, so that the outer one measures them with the rows now visible
    // and not from sizes it had cached.
    for (auto* part : {form_, thanks_})
        if (part->layout()) part->layout()->activate();
    column->invalidate();
    column->activate();
    // Wrapped labels get taller as they get narrower, so the height must be asked for at the
    // sheet's fixed width.
    const int height
        = column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth) : column->totalSizeHint().height();
    setFixedSize(sheetWidth, height);
}

bool FeedbackSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == note_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter send the note, and with Shift they break the line. When
        // Send is disabled, because the draft is incomplete or a send is running, the key is still
        // swallowed: it neither adds a line nor reaches the dialog.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                note_->textCursor().insertText(QStringLiteral("\n"));
            } else if (send_->isEnabled()) {
                // Goes through the button, so the key takes the same path as a mouse click.
                send_->click();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FeedbackSheet::applyFonts()
{
    const QFont base = font();
    title_->setFont(TextStyles::weighted(TextStyles::title3(base), QFont::DemiBold));
    thanksTitle_->setFont(TextStyles::weighted(TextStyles::title3(base), QFont::DemiBold));
    heading_->setFont(TextStyles::headline(base));
    counter_->setFont(TextStyles::caption(base));
    privacy_->setFont(TextStyles::callout(base));
    problemText_->setFont(TextStyles::callout(base));
    footnote_->setFont(TextStyles::caption(base));
    // Replaces the size given when the icon was made, so that it matches the height of the text
    // beside it at any font size.
    problemIcon_->setSide(QFontMetrics(problemText_->font()).ascent());
}

void FeedbackSheet::applyColours()
{
    const QPalette& window = palette();
    const auto paint = [](QWidget* widget, const QColor& colour) {
        // Works on a copy of the widget's palette and changes just the text colour, leaving its
        // other roles alone. The colours are worked out from the sheet's palette, so an earlier
        // call doesn't affect a later one.
        QPalette own = widget->palette();
        own.setColor(QPalette::WindowText, colour);
        widget->setPalette(own);
    };
    for (auto* label : {privacy_, footnote_, message_})
        paint(label, FeedbackLooks::secondary(window));
    paint(
        counter_, counter_->property("over").toBool() ? FeedbackLooks::red(window) : FeedbackLooks::secondary(window));
    paint(problemText_, Brand::warning(window));
}

void FeedbackSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Before makeForm() has made send_, there is nothing to restyle; the constructor applies fonts
    // and colours itself once everything is built.
    if (!send_) return;
    if (event->type() == QEvent::PaletteChange) applyColours();
    if (event->type() == QEvent::FontChange) {
        applyFonts();
        updateNoteHeight();
        // The labels' heights change with the font too, even where the note's height stays the
        // same.
        fitHeight();
    }
}

} // namespace Brevitor
