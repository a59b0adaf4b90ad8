/*
 * Builds the result page as one column of widgets and keeps it in step with RecordModel through
 * signals. The fixed parts are made once in the constructor; the content widget is replaced by
 * rebuildContent(), and refresh() updates texts, visibility and enabled states around it. Changes
 * to the result's data run rebuildContent() and then refresh(), while other changes run refresh()
 * alone. Both take the tab from shownTab(), which is worked out anew from the chosen tab and the
 * model instead of being stored, so the picker and the content agree after a result comes or goes.
 */
#include "Brevitor/Record/RecordResultView.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Feedback/FeedbackCard.h"
#include "Brevitor/Feedback/FeedbackModel.h"
#include "Brevitor/Record/LazyTimedRows.h"
#include "Brevitor/Record/SummaryBody.h"
#include "Brevitor/Record/SymbolLabel.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Looks.h"

#include "BrevitorKit/Input/Transcript.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace Brevitor {

namespace {

// Passes the length along, so the whole string is converted even if it holds a null character.
QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// A scroll view of `content` that follows the view's width, padded 4 above and below.
QScrollArea* scrolling(QWidget* content, QWidget* parent)
{
    // The area takes ownership of the padding widget and, through it, of `content`. With the
    // horizontal bar off and the widget resizable, content has to wrap or fit the width, since
    // there is no way to scroll sideways.
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setFocusPolicy(Qt::StrongFocus);
    area->viewport()->setAutoFillBackground(false);
    auto* padded = new QWidget;
    padded->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(padded);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    column->addWidget(content);
    // Takes the spare height when the content is shorter than the view, so that the content stays
    // at the top.
    column->addStretch(1);
    area->setWidget(padded);
    return area;
}

// A line of text beside its symbol, the symbol on the text's first line, both in `colour`.
QWidget* symbolLine(const QString& symbol, QLabel*& label, const SymbolLabel::Colour& colour, QWidget* parent)
{
    // Returns the whole line for the layout and hands the text label back through `label`, so the
    // caller can change the text later without rebuilding the line.
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFont callout = Looks::font(Looks::TextStyle::callout, line->font());
    const QFontMetricsF metrics(callout);
    // The symbol's square is as high as one line of text, rounded to a whole number: a height of
    // 16.6 gives 17. With the top alignment this keeps it on the first line when the text wraps.
    const int side = int(std::lround(metrics.height()));
    row->addWidget(new SymbolLabel(symbol, side, colour, line), 0, Qt::AlignTop);
    label = new QLabel(line);
    // Plain text, so that characters such as < in a message are shown as they are and not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(callout);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Looks::tint(label, QPalette::WindowText, colour);
    row->addWidget(label, 1);
    return line;
}

// The accent-filled look of the main action, or the plain bordered one.
void setProminent(QPushButton* button, bool prominent, const QPalette& around)
{
    // Starts from the surrounding palette and not from the button's own, so that going back from
    // prominent to plain drops the accent colours set earlier.
    QPalette palette = around;
    if (prominent) {
        palette.setColor(QPalette::Button, around.color(QPalette::Highlight));
        palette.setColor(QPalette::ButtonText, around.color(QPalette::HighlightedText));
    }
    button->setPalette(palette);
    button->setProperty("prominent", prominent);
}

} // namespace

// The model, the chosen tab and the feedback model are kept by reference or pointer and not owned,
// so they must outlive the view. The order in which parts are added to the column matters, because
// rebuildContent() inserts the content by a fixed index.
RecordResultView::RecordResultView(RecordModel& model, FeedbackModel* feedback, ResultTab& resultTab, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , feedback_(feedback)
    , resultTab_(resultTab)
{
    column_ = new QVBoxLayout(this);
    column_->setSpacing(spacing);

    // 1. The header.
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(TextStyles::weighted(Looks::font(Looks::TextStyle::title, font()), QFont::DemiBold));
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    Looks::tint(subtitle_, QPalette::WindowText, Looks::secondary);
    header->addWidget(title_);
    header->addWidget(subtitle_);
    column_->addLayout(header);

    // 2. Why the recording stopped by itself.
    stopReason_ = symbolLine(QStringLiteral("info.circle"), stopReasonText_, Looks::secondary, this);
    column_->addWidget(stopReason_);

    // 3. The picker, rebuilt when the tabs on offer change.
    picker_ = new QWidget(this);
    picker_->setAccessibleName(QStringLiteral("Show"));
    auto* segments = new QHBoxLayout(picker_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    column_->addWidget(picker_, 0, Qt::AlignLeft);

    // 4. The problem, with a retry when writing the summary again may help.
    problem_ = new QWidget(this);
    auto* problem = new QVBoxLayout(problem_);
    problem->setContentsMargins(0, 0, 0, 0);
    problem->setSpacing(8);
    // The colour is passed as a function of the palette, not as a fixed value, so it can be worked
    // out again for another palette.
    problem->addWidget(symbolLine(
        QStringLiteral("exclamationmark.circle"), problemText_, [](const QPalette& p) { return Brand::warning(p); },
        problem_));
    tryAgain_ = new QPushButton(QStringLiteral("Try Again"), problem_);
    tryAgain_->setAccessibleName(QStringLiteral("Try Again"));
    problem->addWidget(tryAgain_, 0, Qt::AlignLeft);
    connect(tryAgain_, &QPushButton::clicked, this, [this] { model_.retrySummary(); });
    column_->addWidget(problem_);

    // 5. The content goes here, at the column's fifth place.

    // 6. The feedback card.
    if (feedback_) {
        // Without a feedback model card_ stays null, so each use of it is guarded. It starts
        // hidden, and refresh() decides when it fades in.
        card_ = new FeedbackCard(*feedback_, this);
        card_->hide();
    }

    // 7. The bottom bar.
    auto* bar = new QHBoxLayout;
    copy_ = new QToolButton(this);
    copy_->setText(QStringLiteral("Copy"));
    copy_->setAccessibleName(QStringLiteral("Copy"));
    copy_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has two parts: its main part copies the summary at once, and its arrow opens the
    // menu with both copy actions.
    copy_->setPopupMode(QToolButton::MenuButtonPopup);
    copy_->setFocusPolicy(Qt::StrongFocus);
    auto* menu = new QMenu(copy_);
    copySummary_ = menu->addAction(QStringLiteral("Copy Summary"));
    copyTranscript_ = menu->addAction(QStringLiteral("Copy Transcript"));
    copy_->setMenu(menu);
    connect(copy_, &QToolButton::clicked, this, [this] { model_.copySummary(); });
    connect(copySummary_, &QAction::triggered, this, [this] { model_.copySummary(); });
    connect(copyTranscript_, &QAction::triggered, this, [this] { model_.copyTranscript(); });
    newSummary_ = new QPushButton(QStringLiteral("New Summary"), this);
    newSummary_->setAccessibleName(QStringLiteral("New Summary"));
    connect(newSummary_, &QPushButton::clicked, this, [this] { model_.startOver(); });
    for (auto* button : {static_cast<QWidget*>(copy_), static_cast<QWidget*>(newSummary_)})
        button->setMinimumHeight(30);
    bar->addWidget(copy_, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    bar->addWidget(newSummary_, 0, Qt::AlignVCenter);
    if (card_) column_->addWidget(card_);
    column_->addLayout(bar);

    // Return presses "New Summary" while there is a summary, wherever the focus is in the view.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys in Qt, so each has its own shortcut.
        // They are kept in returnKeys_ because refresh() turns them on and off with the summary.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, newSummary_, &QPushButton::click);
        returnKeys_.push_back(shortcut);
    }

    // These signals change what the content itself shows, so it is built anew even when the tab
    // stays the same. The new scroll view starts at its top, so a signal that doesn't affect the
    // content should not be added here.
    for (const auto changed :
        {&RecordModel::summaryChanged, &RecordModel::descriptionsChanged, &RecordModel::transcriptChanged,
            &RecordModel::audioProblemChanged, &RecordModel::speechUnclearChanged, &RecordModel::visualChanged}) {
        connect(&model_, changed, this, [this] {
            rebuildContent();
            refresh();
        });
    }
    // These change only the parts around the content. refresh() alone leaves the content widget in
    // place, and with it the user's scroll position.
    for (const auto changed : {&RecordModel::stopReasonChanged, &RecordModel::summaryProblemChanged,
             &RecordModel::summaryRetryableChanged, &RecordModel::phaseChanged, &RecordModel::fileChanged,
             &RecordModel::bankedChanged, &RecordModel::resumedAtChanged})
        connect(&model_, changed, this, &RecordResultView::refresh);
    if (feedback_) {
        connect(feedback_, &FeedbackModel::promptChanged, this, &RecordResultView::refresh);
        connect(feedback_, &FeedbackModel::nowChanged, this, &RecordResultView::refresh);
    }
    // The first build has to be explicit. With no content yet, refresh() sees an empty object
    // name, which counts as fitting for the transcript, so it would leave content_ null.
    rebuildContent();
    refresh();
}

// The fallback is the transcript in both cases, even when another tab has something to show: with
// the summary chosen, no summary and some descriptions, the result is heard, not seen.
ResultTab RecordResultView::shownTab(ResultTab chosen, bool hasSummary, bool hasDescriptions)
{
    if (chosen == ResultTab::summary && !hasSummary) return ResultTab::heard;
    if (chosen == ResultTab::seen && !hasDescriptions) return ResultTab::heard;
    return chosen;
}

ResultTab RecordResultView::shownTab() const
{
    return shownTab(resultTab_, model_.summary().has_value(), !model_.descriptions().empty());
}

QScrollArea* RecordResultView::timedList(std::vector<TimedRows::Row> rows, QWidget* parent)
{
    // The new scroll view owns the rows widget, and the rows are moved into it to spare a copy of
    // a long transcript.
    auto* area = scrolling(new LazyTimedRows(std::move(rows)), parent);
    area->setObjectName(QStringLiteral("timedList"));
    return area;
}

std::vector<QAbstractButton*> RecordResultView::pickerButtons() const
{
    // The order is that in which rebuildPicker() added the buttons.
    std::vector<QAbstractButton*> buttons;
    for (auto* button : segments_->buttons())
        buttons.push_back(button);
    return buttons;
}

bool RecordResultView::hasTranscriptSegments() const
{
    // A transcript without segments counts as none, both for the content and for enabling "Copy
    // Transcript".
    return model_.transcript() && !model_.transcript()->segments.empty();
}

void RecordResultView::rebuildPicker()
{
    // The transcript is offered in all cases, which is why shownTab() can fall back to it and
    // still find its button.
    std::vector<ResultTab> offered;
    if (model_.summary()) offered.push_back(ResultTab::summary);
    offered.push_back(ResultTab::heard);
    if (!model_.descriptions().empty()) offered.push_back(ResultTab::seen);
    // Buttons are replaced only when the offer differs, so an ordinary refresh keeps them and
    // their focus. This also matters during a click, which ends up here: it changes the chosen tab
    // but not the offer, so the clicked button is not deleted while its signal is still running.
    if (offered != offered_) {
        offered_ = offered;
        // buttons() returns a list of its own, so removing from the group inside the loop is fine.
        for (auto* button : segments_->buttons()) {
            segments_->removeButton(button);
            delete button;
        }
        for (std::size_t index = 0; index < offered_.size(); ++index) {
            const ResultTab tab = offered_[index];
            const QString name = tab == ResultTab::summary ? QStringLiteral("Summary")
                : tab == ResultTab::heard                  ? QStringLiteral("Transcript")
                                                           : QStringLiteral("Seen");
            auto* button = new QPushButton(name, picker_);
            button->setCheckable(true);
            button->setAccessibleName(name);
            button->setFocusPolicy(Qt::StrongFocus);
            // The tab's value serves as the button's id, which the lookup at the end of this
            // method relies on.
            segments_->addButton(button, int(tab));
            picker_->layout()->addWidget(button);
            // Only the user's choice sets the tab: the picker showing a fallback leaves it as it is.
            connect(button, &QPushButton::clicked, this, [this, tab] {
                // Compares with the chosen tab, not the shown one. If the summary is chosen but
                // missing, clicking the already checked Transcript still makes the transcript the
                // choice, so a summary arriving later won't switch the view.
                if (resultTab_ == tab) return;
                resultTab_ = tab;
                rebuildContent();
                refresh();
            });
        }
    }
    // setChecked() emits toggled but not clicked, so marking a fallback doesn't reach the handler
    // above. If seen was chosen and the descriptions go away, Transcript is checked while the
    // choice stays seen, and Seen returns with the descriptions.
    if (auto* shown = segments_->button(int(shownTab())); shown && !shown->isChecked()) shown->setChecked(true);
}

// For a paragraph starting at 12 with the segments "Hello" and "there", whose speaker is named
// "Speaker 1", the row has time 12, an emphasised "Speaker 1: " and then a plain "Hello there".
std::vector<TimedRows::Row> RecordResultView::transcriptRows(const BrevitorKit::Transcript& transcript)
{
    // The names once for the whole transcript, not once a paragraph.
    const auto names = transcript.speakerNames();
    std::vector<TimedRows::Row> rows;
    for (const auto& paragraph : transcript.paragraphs()) {
        StyledText line;
        // Only the first segment's speaker is looked at. Without a speaker, or with one that has
        // no entry in the names, the row has no label.
        if (!paragraph.empty() && paragraph.front().speaker) {
            const auto name = names.find(*paragraph.front().speaker);
            if (name != names.end()) line.push_back({text(name->second + ": "), true});
        }
        QString words;
        for (std::size_t index = 0; index < paragraph.size(); ++index) {
            if (index > 0) words += u' ';
            words += text(paragraph[index].text);
        }
        // Gives back the spare room left by appending, since the rows keep these strings.
        words.squeeze();
        line.push_back({std::move(words), false});
        // An empty paragraph has no first segment to read, so it becomes a row at 0 with empty
        // text.
        rows.push_back({paragraph.empty() ? 0 : paragraph.front().start, std::move(line)});
    }
    return rows;
}

// Returns a widget in each case, never null, as rebuildContent() uses the result without a check.
QWidget* RecordResultView::heardContent()
{
    if (!hasTranscriptSegments()) {
        // The problem line above says why when sound is missing.
        if (model_.audioProblem()) return new QWidget(this);
        auto* empty
            = new QLabel(model_.speechUnclear() ? QStringLiteral("Speech couldn't be made out in this recording.")
                                                : QStringLiteral("Nothing was said while recording."),
                this);
        empty->setTextFormat(Qt::PlainText);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setObjectName(QStringLiteral("emptyTranscript"));
        Looks::tint(empty, QPalette::WindowText, Looks::secondary);
        return empty;
    }
    std::vector<TimedRows::Row> rows = transcriptRows(*model_.transcript());
    return timedList(std::move(rows), this);
}

// Makes the new content before removing the old, because the layout swaps one for the other in
// place. Scroll position and focus inside the old content are lost.
void RecordResultView::rebuildContent()
{
    QWidget* next = nullptr;
    switch (shownTab()) {
    case ResultTab::summary: {
        std::vector<NotePicture> pictures;
        for (const auto& picture : model_.notePictures())
            pictures.push_back({picture.time, picture.url});
        // Reading the summary needs no check here: shownTab() gives this tab only when there is
        // one.
        next = scrolling(new SummaryBody(*model_.summary(), pictures), this);
        // refresh() compares this name to tell whether the summary is on screen, so the two must
        // change together.
        next->setObjectName(QStringLiteral("summary"));
        break;
    }
    case ResultTab::seen: {
        std::vector<TimedRows::Row> rows;
        for (const auto& description : model_.descriptions())
            rows.push_back({description.time, {{text(description.text), false}}});
        next = timedList(std::move(rows), this);
        break;
    }
    case ResultTab::heard: next = heardContent(); break;
    }
    next->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (content_) {
        // The layout hands back the old content's item, which is ours to delete.
        delete column_->replaceWidget(content_, next);
        delete content_;
    } else {
        // The header, stop reason, picker and problem hold places 0 to 3, so the first content
        // goes to 4, ahead of the card and the bar. Its stretch of 1 gives it the spare height,
        // and later replacements keep both place and stretch.
        column_->insertWidget(4, next, 1);
    }
    content_ = next;
    // A child added to a parent that is already visible stays hidden until it is shown.
    content_->show();
}

void RecordResultView::refresh()
{
    // The content follows the tab actually shown, which a change of result may correct.
    const ResultTab shown = shownTab();
    const QString kind = content_ ? content_->objectName() : QString();
    // Tells only the summary from everything else. If the summary goes away, heard is shown while
    // the name is still "summary", so the content is rebuilt. A move between transcript and seen
    // is not noticed here; the picker's click and descriptionsChanged rebuild the content
    // themselves.
    const bool contentFits = (shown == ResultTab::summary) == (kind == u"summary");
    if (!contentFits) rebuildContent();

    const bool hasSummary = model_.summary().has_value();
    const bool hasDescriptions = !model_.descriptions().empty();
    title_->setText(hasSummary ? QStringLiteral("Summary")
            : hasDescriptions  ? QStringLiteral("Here's what we heard and saw")
                               : QStringLiteral("Here's what we heard"));
    subtitle_->setText(QString::fromStdString(BrevitorKit::Transcript::timestamp(model_.elapsed()))
        + (model_.file() ? QStringLiteral(" long") : QStringLiteral(" recorded")));

    stopReason_->setVisible(model_.stopReason().has_value());
    if (model_.stopReason()) stopReasonText_->setText(text(*model_.stopReason()));

    rebuildPicker();
    picker_->setVisible(hasSummary || hasDescriptions);

    // The summary's problem goes before the audio's when there are both, as the line has room for
    // one.
    const auto& problem = model_.summaryProblem() ? model_.summaryProblem() : model_.audioProblem();
    problem_->setVisible(problem.has_value());
    if (problem) problemText_->setText(text(*problem));
    // The button sits inside the problem line, so even when allowed here it is seen only while
    // there is a problem.
    tryAgain_->setVisible(model_.phase() == Phase::done && model_.summaryRetryable());

    if (card_) {
        // now() gives a clock function, which may be unset, so it is tested before being called
        // for the current time.
        const bool asks = hasSummary && feedback_->now() && feedback_->prompt().shouldAsk(feedback_->now()());
        // isHidden() tells whether the card itself was hidden, even while the whole view is off
        // screen. isVisible() would be false then, and each refresh would start the fade again.
        if (asks && card_->isHidden())
            card_->fadeIn();
        else if (!asks && !card_->isHidden())
            card_->fadeOut();
    }

    const bool hasTranscript = hasTranscriptSegments();
    copySummary_->setEnabled(hasSummary);
    copyTranscript_->setEnabled(hasTranscript);
    // Enabled when either one can be copied, so the menu can still be opened for a transcript
    // without a summary.
    copy_->setEnabled(hasSummary || hasTranscript);
    for (auto* key : returnKeys_)
        key->setEnabled(hasSummary);
    // Comes after the model is read because the look of "New Summary" depends on there being a
    // summary.
    applyLooks();
}

void RecordResultView::applyLooks()
{
    // The icons are made for given colours, so they have to be made again when the palette
    // changes.
    copy_->setIcon(Looks::icon(QStringLiteral("doc.on.doc"), palette()));
    newSummary_->setIcon(Looks::icon(QStringLiteral("arrow.counterclockwise"), palette()));
    tryAgain_->setIcon(Looks::icon(QStringLiteral("arrow.clockwise"), palette().color(QPalette::HighlightedText)));
    setProminent(tryAgain_, true, palette());
    setProminent(newSummary_, model_.summary().has_value(), palette());
    // Replaces the plain icon set above: on the accent fill the icon needs the highlighted text
    // colour to match the button's label.
    if (model_.summary().has_value())
        newSummary_->setIcon(
            Looks::icon(QStringLiteral("arrow.counterclockwise"), palette().color(QPalette::HighlightedText)));
}

void RecordResultView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyLooks() sets palettes on the buttons and not on this view, so it doesn't set off
    // another palette change here.
    if (event->type() == QEvent::PaletteChange) applyLooks();
}

} // namespace Brevitor
