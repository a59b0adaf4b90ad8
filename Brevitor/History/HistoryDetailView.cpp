/*
 * Shows one history entry as a scrolling page and keeps it in step with the model. build() makes
 * the widget tree for an entry and resets the page's state; refresh() then fits that tree to the
 * state, which is the chosen language, minutes or chapters, and whether the transcript is open.
 * Clicks and new model values change the state and end in refresh() or one of its parts; only an
 * entry with another id causes a rebuild. Display, copying, sharing and saving all draw on the
 * same shownSummary() and shownTranscript(), so they agree on the text.
 */
#include "Brevitor/History/HistoryDetailView.h"

#include "Brevitor/History/AskSection.h"
#include "Brevitor/History/HistoryDeleteConfirmation.h"
#include "Brevitor/History/HistoryDetailFlashing.h"
#include "Brevitor/History/HistoryDetailShare.h"
#include "Brevitor/History/HistoryLabels.h"
#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/History/MinutesOffer.h"
#include "Brevitor/History/SourceLine.h"
#include "Brevitor/History/SpeakerNamesSheet.h"
#include "Brevitor/History/SummaryExport.h"
#include "Brevitor/History/TranscriptRows.h"
#include "Brevitor/History/TranslateMenu.h"
#include "Brevitor/History/TranslationStatus.h"
#include "Brevitor/Platform/Clipboard/Clipboard.h"
#include "Brevitor/Platform/Desktop/Desktop.h"
#include "Brevitor/Record/SelectableText.h"
#include "Brevitor/Record/SummaryBody.h"
#include "Brevitor/Shell/LinkButton.h"
#include "Brevitor/Shell/Looks.h"
#include "BrevitorKit/History/SpeakerNames.h"
#include "BrevitorKit/History/TranslationLanguage.h"

#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <variant>

namespace Brevitor {

namespace {

using BrevitorKit::HistoryEntry;
using BrevitorKit::HistorySource;

QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// Translation, the minutes offer and the questions are limited to entries from these two sources.
bool isRecordingOrFile(const HistoryEntry& entry)
{
    return std::holds_alternative<HistorySource::Recording>(entry.source.value)
        || std::holds_alternative<HistorySource::File>(entry.source.value);
}

// A widget holding one column with no margins but `top` above it.
QWidget* slot(QWidget* parent, int top = 0, int spacing = 0)
{
    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, top, 0, 0);
    column->setSpacing(spacing);
    return widget;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    Looks::tint(line, QPalette::WindowText, Looks::separator);
    return line;
}

QLabel* calloutText(const QString& shown, QWidget* parent)
{
    auto* label = new QLabel(shown, parent);
    // Plain text, so that characters in an entry's own details are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Looks::font(Looks::TextStyle::callout, parent->font()));
    Looks::tint(label, QPalette::WindowText, Looks::secondary);
    return label;
}

// Which of the three summary views the page shows.
enum class SummaryKind { empty, body, plain, longText };

// The order of the tests matters: length is checked before style, so even a chapters or meeting
// summary goes into the scrolling box once it is too long. The limit counts UTF-8 bytes, not
// characters, and a text of exactly that size is still laid out normally. Minutes get the
// structured body whatever the entry's style.
SummaryKind summaryKind(const HistoryEntry& entry, const std::string& shown, bool showsMinutes)
{
    if (shown.empty()) return SummaryKind::empty;
    if (shown.size() > HistoryDetailView::longTextBytes) return SummaryKind::longText;
    using BrevitorKit::SummaryStyle;
    if (entry.style == SummaryStyle::chapters || entry.style == SummaryStyle::meeting || showsMinutes)
        return SummaryKind::body;
    return SummaryKind::plain;
}

} // namespace

HistoryDetailView::HistoryDetailView(
    HistoryEntry entry, HistoryModel* history, Action back, Action deleteEntry, QWidget* parent)
    : HistoryDetailView(std::move(entry), history, std::move(back), std::move(deleteEntry), Options(), parent)
{
}

HistoryDetailView::HistoryDetailView(
    HistoryEntry entry, HistoryModel* history, Action back, Action deleteEntry, Options options, QWidget* parent)
    : QScrollArea(parent)
    , entry_(std::move(entry))
    , history_(history)
    , backAction_(std::move(back))
    , deleteAction_(std::move(deleteEntry))
    , options_(std::move(options))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page itself takes the focus, with no ring drawn around it.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(text(entry_.title));
    viewport()->setAutoFillBackground(false);

    // Delete asks only while the page itself holds the focus, never while a field does.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, this);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &HistoryDetailView::askToDelete);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // The button is looked up when the key is pressed, because build() replaces it for another
    // entry. Going through its click also gives Escape the same queued way out.
    connect(escape, &QShortcut::activated, this, [this] { back_->click(); });

    // The model may be null. The page then still shows, copies and exports the entry, but has no
    // pictures, translation, minutes offer or questions.
    if (history_) connect(history_, &HistoryModel::entriesChanged, this, &HistoryDetailView::entriesChanged);
    build();
}

HistoryDetailView::~HistoryDetailView() = default;

const std::optional<std::string>& HistoryDetailView::saveError() const { return export_->saveError(); }

// Minutes win over the chosen language, so they are shown as written even while a translation is
// selected. A language whose summary is not there yet falls back to the original summary, and
// missingTranslation() supplies the notice for that case. Each path puts the speakers' names in,
// so callers must not do it again.
std::string HistoryDetailView::shownSummary(
    const HistoryEntry& entry, const std::optional<std::string>& language, bool showsMinutes)
{
    if (showsMinutes && entry.minutes) return entry.named(*entry.minutes);
    if (!showsMinutes && language)
        if (const auto translation = entry.translation(*language); translation && translation->summary)
            return entry.named(*translation->summary);
    return entry.named(entry.summary);
}

// Falls back on its own, apart from the summary: a translation may hold one text and lack the
// other, and then one is shown translated and the other in the original. No value means that there
// is no transcript at all, which hides the section and its menu items.
std::optional<std::string> HistoryDetailView::shownTranscript(
    const HistoryEntry& entry, const std::optional<std::string>& language)
{
    if (language)
        if (const auto translation = entry.translation(*language); translation && translation->transcript)
            return entry.named(*translation->transcript);
    if (entry.transcript) return entry.named(*entry.transcript);
    return std::nullopt;
}

std::vector<NotePicture> HistoryDetailView::pictures(
    const HistoryEntry& entry, const std::optional<BrevitorKit::PictureStore>& store)
{
    std::vector<NotePicture> shown;
    if (!store) return shown;
    for (const auto& picture : HistoryExport::pictures(entry, *store))
        shown.push_back({picture.time, picture.file});
    return shown;
}

std::optional<QString> HistoryDetailView::missingTranslation(
    const HistoryEntry& entry, const std::optional<std::string>& language, bool showsMinutes)
{
    // Because shownSummary() falls back to the original, an empty result here means that there is
    // nothing to translate. Minutes don't follow the language and so never get the notice.
    if (showsMinutes || !language || shownSummary(entry, language, showsMinutes).empty()) return std::nullopt;
    if (const auto translation = entry.translation(*language); translation && translation->summary) return std::nullopt;
    const auto known = BrevitorKit::TranslationLanguage::named(*language);
    // A code without a known name gives no notice, as the sentence could not name the language.
    if (!known) return std::nullopt;
    return QStringLiteral("The summary isn't in ") + text(known->name)
        + QStringLiteral(" yet. Translate it from the Translate menu.");
}

std::string HistoryDetailView::shownSummary() const { return shownSummary(entry_, language_, showsMinutes_); }

std::optional<std::string> HistoryDetailView::shownTranscript() const { return shownTranscript(entry_, language_); }

std::vector<NotePicture> HistoryDetailView::pictures() const
{
    return history_ ? pictures(entry_, history_->pictureStore) : std::vector<NotePicture>();
}

void HistoryDetailView::copy(const std::string& copied)
{
    Clipboard::putPlainText(copied);
    // The count starts at 0 and rises before it is passed on, so the first copy already triggers
    // with 1, the lowest value that flashes. A second copy while "Copied" is showing keeps the
    // word up for the full time again.
    ++copies_;
    flash_->trigger(copies_);
}

HistoryDeleteConfirmation* HistoryDetailView::deleteConfirmation() const { return confirmation_; }

SpeakerNamesSheet* HistoryDetailView::speakerNamesSheet() const { return sheet_; }

QDialog* HistoryDetailView::saveAlert() const { return saveAlert_; }

// The ids 0 and 1 are given out in build() by the order of the segment names; changing that order
// would swap the two views.
QAbstractButton* HistoryDetailView::chaptersSegment() const { return segments_->button(0); }

QAbstractButton* HistoryDetailView::minutesSegment() const { return segments_->button(1); }

std::vector<QWidget*> HistoryDetailView::actions() const
{
    std::vector<QWidget*> shown {back_};
    if (source_) {
        // isHidden() tells whether the button itself was hidden, not whether the page is on
        // screen, so the list is right before the page is first shown.
        if (source_->revealButton() && !source_->revealButton()->isHidden()) shown.push_back(source_->revealButton());
        if (source_->openButton()) shown.push_back(source_->openButton());
    }
    shown.push_back(copy_);
    shown.push_back(share_);
    if (translate_) shown.push_back(translate_);
    shown.push_back(delete_);
    return shown;
}

void HistoryDetailView::setEntry(HistoryEntry entry)
{
    if (entry.id != entry_.id) {
        // Another entry: the page as it is when it is first shown.
        entry_ = std::move(entry);
        setAccessibleName(text(entry_.title));
        build();
        return;
    }
    // The model may pass on a value that is already shown; stopping here spares the page a
    // needless refresh.
    if (entry == entry_) return;
    // Compared before the move below, which overwrites the old transcript.
    const bool transcriptChanged = entry.transcript != entry_.transcript;
    // This must come before the calls below, since meta() and refresh() read entry_. The language,
    // the minutes switch and the open transcript are kept, so a background update doesn't throw
    // the reader back to the start.
    entry_ = std::move(entry);
    if (transcriptChanged) speakerLabels_ = BrevitorKit::SpeakerNames::labels(entry_.transcript.value_or(""));
    setAccessibleName(text(entry_.title));
    title_->setText(text(entry_.title));
    meta_->setText(text(meta()));
    // The hosted views may be null: they exist only if there is a model and the entry qualified
    // for them.
    if (translate_) translate_->setEntry(entry_);
    if (status_) status_->setEntry(entry_);
    if (minutesOffer_) minutesOffer_->setEntry(entry_);
    if (ask_) ask_->setEntry(entry_);
    refresh();
}

// Finds the shown entry by its id among the model's entries. If it is no longer there, the page
// stays as it is.
void HistoryDetailView::entriesChanged()
{
    if (!history_) return;
    for (const auto& entry : history_->entries())
        if (entry.id == entry_.id) {
            if (entry != entry_) setEntry(entry);
            return;
        }
}

void HistoryDetailView::build()
{
    // Every page state back to where it starts.
    delete confirmation_;
    // A sheet left open would still save its names under the previous entry's id.
    delete sheet_;
    delete saveAlert_;
    confirmingDelete_ = false;
    // Without a summary the transcript is the only text there is, so it starts open.
    showsTranscript_ = entry_.summary.empty();
    copied_ = false;
    copies_ = 0;
    language_.reset();
    showsMinutes_ = false;
    namingSpeakers_ = false;
    // Forgetting what was built forces fresh widgets into the new, empty slots, even if the next
    // entry has the very same text.
    builtSummaryKey_.reset();
    builtTranscript_.reset();
    speakerLabels_ = BrevitorKit::SpeakerNames::labels(entry_.transcript.value_or(""));
    delete export_;
    export_
        = options_.savePanel ? new HistoryExport(options_.savePanel, options_.dates, this) : new HistoryExport(this);
    connect(export_, &HistoryExport::saveErrorChanged, this, [this] {
        // One alert at a time: a further error while it is open doesn't stack a second one over
        // it.
        if (export_->saveError() && !saveAlert_) saveAlert_ = export_->presentSaveError(this);
    });
    // Deleting it stops its timer, which could otherwise still fire for the entry shown before.
    delete flash_;
    flash_ = flashing(
        this, [this](bool on) { setCopied(on); }, copiedFor, options_.clock);
    // These widgets belong to the old page, which setWidget() destroys below. The refresh methods
    // create what is null and delete what is not, so a pointer left over here would be used after
    // its widget is gone.
    translate_ = nullptr;
    status_ = nullptr;
    minutesOffer_ = nullptr;
    rows_ = nullptr;
    ask_ = nullptr;
    summary_ = nullptr;

    page_ = new QWidget;
    page_->setAutoFillBackground(false);
    auto* centred = new QHBoxLayout(page_);
    centred->setContentsMargins(margin, margin, margin, margin);
    centred->setSpacing(0);
    auto* column = new QWidget(page_);
    column->setMaximumWidth(columnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centred->addStretch(1);
    // With stretches of 1, 1000 and 1 the column takes 1000 of 1002 parts of a narrow page. Once
    // it reaches its maximum width, the outer two share the rest equally and keep it centred.
    centred->addWidget(column, 1000);
    centred->addStretch(1);
    column_ = new QVBoxLayout(column);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);

    // 1. Back.
    back_ = new LinkButton(QStringLiteral("History"), column);
    back_->setSymbol(QStringLiteral("chevron.left"));
    back_->setAccessibleName(QStringLiteral("History"));
    // The host may take the page away: the action runs once the click is over.
    connect(back_, &LinkButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (backAction_) backAction_();
            },
            Qt::QueuedConnection);
    });
    column_->addWidget(back_, 0, Qt::AlignLeft);

    // 2. The header.
    auto* header = slot(column, 0, 6);
    title_ = new QLabel(text(entry_.title), header);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title_->setFont(TextStyles::weighted(Looks::font(Looks::TextStyle::title2, font()), QFont::DemiBold));
    header->layout()->addWidget(title_);
    meta_ = calloutText(text(meta()), header);
    meta_->setObjectName(QStringLiteral("meta"));
    header->layout()->addWidget(meta_);
    source_ = nullptr;
    if (!std::holds_alternative<HistorySource::Recording>(entry_.source.value)) {
        source_ = new SourceLine(entry_.source, header);
        header->layout()->addWidget(source_);
    }
    column_->addWidget(header);

    // 3. The actions.
    actionRow_ = new QWidget(column);
    auto* actions = new QHBoxLayout(actionRow_);
    actions->setContentsMargins(0, 0, 0, 0);
    copy_ = new QToolButton(actionRow_);
    copy_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button's face copies at once, and only the arrow beside it opens the menu.
    copy_->setPopupMode(QToolButton::MenuButtonPopup);
    copy_->setFocusPolicy(Qt::StrongFocus);
    copyMenu_ = new QMenu(copy_);
    copy_->setMenu(copyMenu_);
    connect(copy_, &QToolButton::clicked, this, [this] {
        const std::string summary = shownSummary();
        // The text is worked out at the click, so it follows the language and view chosen by then.
        // With no summary the transcript is copied instead.
        copy(!summary.empty() ? summary : shownTranscript().value_or(std::string()));
    });
    actions->addWidget(copy_, 0, Qt::AlignVCenter);

    share_ = new QToolButton(actionRow_);
    share_->setText(QStringLiteral("Share"));
    share_->setAccessibleName(QStringLiteral("Share"));
    share_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    share_->setPopupMode(QToolButton::InstantPopup);
    share_->setFocusPolicy(Qt::StrongFocus);
    shareMenu_ = new QMenu(share_);
    share_->setMenu(shareMenu_);
    actions->addWidget(share_, 0, Qt::AlignVCenter);

    if (history_ && isRecordingOrFile(entry_)) {
        // The menu keeps no language of its own: it reads and sets the page's through these two
        // functions, so a choice made there refreshes the whole page.
        translate_ = new TranslateMenu(*history_, entry_,
            {[this] { return language_; }, [this](std::optional<std::string> code) { setLanguage(std::move(code)); }},
            actionRow_);
        actions->addWidget(translate_, 0, Qt::AlignVCenter);
    }
    actions->addStretch(1);
    auto* remove = new QPushButton(QStringLiteral("Delete"), actionRow_);
    remove->setAccessibleName(QStringLiteral("Delete"));
    remove->setAutoDefault(false);
    connect(remove, &QPushButton::clicked, this, &HistoryDetailView::askToDelete);
    delete_ = remove;
    actions->addWidget(remove, 0, Qt::AlignVCenter);
    column_->addWidget(actionRow_);

    // 4. The translation status.
    if (history_) {
        status_ = new TranslationStatus(*history_, entry_, column);
        column_->addWidget(status_);
    }

    // 5. The minutes switch.
    minutesSwitch_ = new QWidget(column);
    minutesSwitch_->setAccessibleName(QStringLiteral("Show"));
    auto* segmentRow = new QHBoxLayout(minutesSwitch_);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    segments_ = new QButtonGroup(minutesSwitch_);
    segments_->setExclusive(true);
    int segment = 0;
    for (const auto* name : {"Chapters", "Meeting minutes"}) {
        auto* button = new QPushButton(QString::fromUtf8(name), minutesSwitch_);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setAccessibleName(QString::fromUtf8(name));
        button->setFocusPolicy(Qt::StrongFocus);
        segments_->addButton(button, segment++);
        segmentRow->addWidget(button);
    }
    // idClicked comes only from a click, not from setChecked(), so refresh() can set the segments
    // without calling back into itself.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { setShowsMinutes(id == 1); });
    column_->addWidget(minutesSwitch_, 0, Qt::AlignLeft);

    // 6. A divider.
    column_->addWidget(divider(column));

    // 7. The missing-translation notice.
    notice_ = calloutText(QString(), column);
    notice_->setObjectName(QStringLiteral("missingTranslation"));
    column_->addWidget(notice_);

    // 8. The summary.
    summarySlot_ = slot(column);
    column_->addWidget(summarySlot_);

    // 9. The minutes offer, made once it applies.
    offerSlot_ = slot(column);
    column_->addWidget(offerSlot_);

    // 10. The transcript.
    transcriptSection_ = slot(column);
    speakerLine_ = slot(transcriptSection_, 6);
    speakers_ = new LinkButton(QString(), speakerLine_);
    speakers_->setSymbol(QStringLiteral("person.2"));
    connect(speakers_, &LinkButton::clicked, this, &HistoryDetailView::nameSpeakers);
    speakerLine_->layout()->addWidget(speakers_);
    speakerLine_->layout()->setAlignment(speakers_, Qt::AlignLeft);
    transcriptSection_->layout()->addWidget(speakerLine_);
    auto* disclosure = slot(transcriptSection_, 6);
    disclosure_ = new QToolButton(disclosure);
    disclosure_->setText(QStringLiteral("Transcript"));
    disclosure_->setAccessibleName(QStringLiteral("Transcript"));
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setFocusPolicy(Qt::StrongFocus);
    disclosure_->setFont(Looks::font(Looks::TextStyle::headline, font()));
    // toggled, unlike clicked, also fires when the code sets the check, which is why
    // refreshTranscript() blocks the button's signals.
    connect(disclosure_, &QToolButton::toggled, this, &HistoryDetailView::setShowsTranscript);
    disclosure->layout()->addWidget(disclosure_);
    disclosure->layout()->setAlignment(disclosure_, Qt::AlignLeft);
    rowsSlot_ = slot(disclosure, 8);
    disclosure->layout()->addWidget(rowsSlot_);
    transcriptSection_->layout()->addWidget(disclosure);
    column_->addWidget(transcriptSection_);

    // 11. The questions.
    questions_ = slot(column, 6, spacing);
    questions_->layout()->addWidget(divider(questions_));
    column_->addWidget(questions_);
    column_->addStretch(1);

    // The scroll area takes ownership of the new page and deletes the previous one with all its
    // children. refresh() has to follow, as it fills the slots made above.
    setWidget(page_);
    refresh();
    // A page not yet visible gets the focus from showEvent() instead.
    if (isVisible()) setFocus(Qt::OtherFocusReason);
}

std::string HistoryDetailView::meta() const
{
    return HistoryLabels::meta(entry_, options_.dates.dated(entry_.createdAt));
}

// Brings every part into line with the entry and the page's state. It can be called at any time
// after build(), and as often as needed: menus are refilled, while the summary and the transcript
// rows are kept when their content is unchanged.
void HistoryDetailView::refresh()
{
    refreshCopy();
    refreshShare();
    minutesSwitch_->setVisible(entry_.minutes && entry_.style != BrevitorKit::SummaryStyle::meeting);
    // In an exclusive group the checked button can't be unchecked directly, so a false here has no
    // effect on it. Checking the other segment is what moves the selection, and so both lines are
    // needed to cover both directions.
    chaptersSegment()->setChecked(!showsMinutes_);
    minutesSegment()->setChecked(showsMinutes_);
    const auto notice = missingTranslation(entry_, language_, showsMinutes_);
    notice_->setVisible(notice.has_value());
    if (notice) notice_->setText(*notice);
    refreshSummary();
    refreshHostedViews();
    refreshTranscript();
    applyLooks();
}

void HistoryDetailView::refreshCopy()
{
    copy_->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    copy_->setAccessibleName(copy_->text());
    // Clearing deletes the old actions and their connections, so repeated refreshes don't add
    // duplicates.
    copyMenu_->clear();
    if (!shownSummary().empty())
        connect(copyMenu_->addAction(QStringLiteral("Copy Summary")), &QAction::triggered, this,
            [this] { copy(shownSummary()); });
    if (shownTranscript())
        connect(copyMenu_->addAction(QStringLiteral("Copy Transcript")), &QAction::triggered, this,
            [this] { copy(shownTranscript().value_or(std::string())); });
}

void HistoryDetailView::refreshShare()
{
    shareMenu_->clear();
    if (!shownSummary().empty()) {
        auto* share = shareMenu_->addMenu(QStringLiteral("Share…"));
        share->setObjectName(QStringLiteral("shareSubmenu"));
        share->menuAction()->setIcon(Looks::icon(QStringLiteral("square.and.arrow.up"), palette()));
        // Filled as it opens: the mail address of a long entry is made only when asked for.
        connect(share, &QMenu::aboutToShow, this, [this, share] {
            share->clear();
            const auto mail = HistoryShare::mail(entry_.title, sharedMarkdown());
            // A text too long for a mail address leaves out "Email…", and "Copy" remains. The
            // address is captured by value because the local one ends with this handler.
            if (mail)
                connect(share->addAction(QStringLiteral("Email…")), &QAction::triggered, this,
                    [address = *mail] { desktop().openAddress(address); });
            connect(share->addAction(QStringLiteral("Copy")), &QAction::triggered, this,
                [this] { copy(sharedMarkdown()); });
        });
        shareMenu_->addSeparator();
        connect(shareMenu_->addAction(QStringLiteral("Save as Markdown…")), &QAction::triggered, this,
            [this] { saveSummary(int(SummaryExport::Format::markdown)); });
        connect(shareMenu_->addAction(QStringLiteral("Save as Text…")), &QAction::triggered, this,
            [this] { saveSummary(int(SummaryExport::Format::text)); });
    }
    if (shownTranscript()) {
        // The separator only makes sense below the summary's items; for an entry with just a
        // transcript the subtitles come first.
        if (!shareMenu_->isEmpty()) shareMenu_->addSeparator();
        connect(shareMenu_->addAction(QStringLiteral("Export Subtitles…")), &QAction::triggered, this,
            &HistoryDetailView::exportSubtitles);
    }
}

// Rebuilds the summary widget only if something it shows has changed, so that a new title or a
// finished copy doesn't cost the reader a text selection or the position in a long text.
void HistoryDetailView::refreshSummary()
{
    const std::string shown = shownSummary();
    const SummaryKind kind = summaryKind(entry_, shown, showsMinutes_);
    // Only the structured body shows pictures, so the store isn't asked for the other kinds.
    const auto shownPictures = kind == SummaryKind::body ? pictures() : std::vector<NotePicture>();
    // The key joins all that the widget is made from: the kind, the pictures and the text. A plain
    // summary "Hello" gives "2", a line break and "Hello"; the same text shown as a body starts
    // with "1" and therefore gets a new widget.
    std::string key = std::to_string(int(kind)) + '\n';
    for (const auto& picture : shownPictures)
        key += std::to_string(picture.time) + ' ' + picture.url.string() + '\n';
    key += shown;
    // After build() the stored key has no value and equals no string, so the first pass always
    // creates a widget.
    if (builtSummaryKey_ == key) return;
    builtSummaryKey_ = std::move(key);

    QWidget* next = nullptr;
    switch (kind) {
    case SummaryKind::empty:
        next = calloutText(
            QStringLiteral("No summary was written for this recording. Its transcript is below."), summarySlot_);
        next->setObjectName(QStringLiteral("noSummary"));
        break;
    case SummaryKind::body:
        next = new SummaryBody(shown, shownPictures, summarySlot_);
        next->setObjectName(QStringLiteral("summaryBody"));
        break;
    case SummaryKind::plain:
        next = new SelectableText({{text(shown), false}}, Looks::font(Looks::TextStyle::body, font()), 0, summarySlot_);
        next->setObjectName(QStringLiteral("summaryText"));
        break;
    case SummaryKind::longText: {
        // Laid out whole at every width the page asks about, or cut into thousands of rows, a
        // text this long would hold the page for minutes: it scrolls in a box of its own, which
        // lays out only what it shows.
        auto* box = new QPlainTextEdit(summarySlot_);
        box->setReadOnly(true);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box->setFrameShape(QFrame::NoFrame);
        box->setFont(Looks::font(Looks::TextStyle::body, font()));
        box->viewport()->setAutoFillBackground(false);
        // The height is fixed because the box scrolls its own text rather than growing with it.
        box->setFixedHeight(longTextHeight);
        box->setPlainText(text(shown));
        next = box;
        next->setObjectName(QStringLiteral("summaryText"));
        break;
    }
    }
    delete summary_;
    summary_ = next;
    summarySlot_->layout()->addWidget(summary_);
}

// Creates the minutes offer and the questions the first time they apply, and from then on only
// shows or hides them. Hiding rather than deleting matters for the questions, as the section holds
// the text still being typed.
void HistoryDetailView::refreshHostedViews()
{
    using BrevitorKit::SummaryStyle;
    const bool hasText = entry_.transcript || entry_.document;
    // Once minutes exist this turns false and the offer disappears, while refresh() shows the
    // switch between chapters and minutes in its place.
    const bool offers
        = history_ && entry_.style != SummaryStyle::meeting && !entry_.minutes && isRecordingOrFile(entry_) && hasText;
    if (offers && !minutesOffer_) {
        // The function lets the offer turn the page to the minutes; refresh() then also moves the
        // switch's selection.
        minutesOffer_ = new MinutesOffer(
            *history_, entry_, [this] { setShowsMinutes(true); }, offerSlot_);
        offerSlot_->layout()->addWidget(minutesOffer_);
    }
    offerSlot_->setVisible(offers);

    const bool asks = history_ && isRecordingOrFile(entry_) && hasText;
    if (asks && !ask_) {
        ask_ = new AskSection(*history_, entry_, questions_);
        questions_->layout()->addWidget(ask_);
    }
    questions_->setVisible(asks);
}

void HistoryDetailView::refreshTranscript()
{
    const auto transcript = shownTranscript();
    transcriptSection_->setVisible(transcript.has_value());
    // Naming speakers goes through the model, so without one, or without any speaker labels, the
    // line is not offered.
    speakerLine_->setVisible(history_ && !speakerLabels_.empty());
    speakers_->setText(
        entry_.speakerNames.empty() ? QStringLiteral("Name the Speakers…") : QStringLiteral("Rename the Speakers…"));
    speakers_->setAccessibleName(speakers_->text());
    {
        // Without the blocker, setChecked() would emit toggled and call setShowsTranscript() in
        // the middle of this refresh.
        const QSignalBlocker quiet(disclosure_);
        disclosure_->setChecked(showsTranscript_);
    }
    disclosure_->setArrowType(showsTranscript_ ? Qt::DownArrow : Qt::RightArrow);
    // Rows made from another text, such as the original after a language change, are dropped even
    // while the section is closed. Merely closing it leaves the text equal and so keeps the rows
    // for the next opening.
    if (transcript != builtTranscript_) {
        delete rows_;
        rows_ = nullptr;
        builtTranscript_.reset();
    }
    // The rows are built only once the disclosure is open.
    if (transcript && showsTranscript_ && !rows_) {
        rows_ = new TranscriptRows(*transcript, rowsSlot_);
        rowsSlot_->layout()->addWidget(rows_);
        builtTranscript_ = transcript;
    }
    rowsSlot_->setVisible(showsTranscript_ && rows_);
}

void HistoryDetailView::setLanguage(std::optional<std::string> language)
{
    // Choosing the current language again changes nothing. No value stands for the original.
    if (language == language_) return;
    language_ = std::move(language);
    refresh();
}

void HistoryDetailView::setShowsMinutes(bool shows)
{
    if (shows == showsMinutes_) return;
    showsMinutes_ = shows;
    refresh();
}

void HistoryDetailView::setShowsTranscript(bool shows)
{
    if (shows == showsTranscript_) return;
    showsTranscript_ = shows;
    // Nothing outside the transcript section depends on this flag, so a full refresh isn't needed.
    refreshTranscript();
}

// Called by the flash as it goes on and off. It changes only the button's face and leaves the menu
// alone: the copy may have been started by one of that menu's actions, and refilling the menu now
// would delete the action while its signal is still being handled.
void HistoryDetailView::setCopied(bool copied)
{
    if (copied == copied_) return;
    copied_ = copied;
    copy_->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    copy_->setAccessibleName(copy_->text());
    applyLooks();
}

void HistoryDetailView::askToDelete()
{
    // The Delete key and the button both lead here; while one question is open, a second request
    // is ignored.
    if (confirmation_) return;
    confirmingDelete_ = true;
    confirmation_ = HistoryDeleteConfirmation::present(
        this, entry_.title,
        [this] {
            // The host may take the page away: the deletion starts once the dialog has closed.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // By now the dialog has closed and confirmingDelete_ is false again. The call
                    // is queued on the page, so it is dropped if the page is destroyed first.
                    if (deleteAction_) deleteAction_();
                },
                Qt::QueuedConnection);
        },
        [this] { confirmingDelete_ = false; });
}

void HistoryDetailView::nameSpeakers()
{
    if (!history_ || sheet_) return;
    namingSpeakers_ = true;
    // The id is copied so that the names go to the entry the sheet was opened for, whatever the
    // page shows when they are confirmed.
    const auto id = entry_.id;
    sheet_ = new SpeakerNamesSheet(
        entry_, speakerLabels_,
        [history = history_, id](SpeakerNamesSheet::Names names) {
            if (history) history->nameSpeakers(id, std::move(names));
        },
        this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QDialog::finished, this, [this] { namingSpeakers_ = false; });
    sheet_->open();
}

// Gathers what the page shows at this moment for an export: the summary in the chosen language or
// as minutes, with names in place, and the same pictures. It is made anew for each export, so it
// can't be out of date.
HistoryExport::Page HistoryDetailView::page() const
{
    HistoryExport::Page shown {entry_, shownSummary(), {}, language_};
    for (const auto& picture : pictures())
        shown.pictures.push_back({picture.time, picture.url});
    return shown;
}

// The mail and the "Copy" of the share submenu both use this, so they send the same text under the
// same title and details line.
std::string HistoryDetailView::sharedMarkdown() const
{
    return SummaryExport::markdown(entry_.title, meta(), shownSummary(), {});
}

// The number is the enum's own value, which the two menu items cast to int and this turns back.
void HistoryDetailView::saveSummary(int format) { export_->saveSummary(page(), SummaryExport::Format(format)); }

void HistoryDetailView::exportSubtitles()
{
    // The shown transcript is passed, so the subtitles come out in the chosen language if it has
    // been translated.
    if (const auto transcript = shownTranscript()) export_->exportSubtitles(page(), *transcript);
}

// Icons are drawn in the palette's colours and don't follow a later change by themselves, so this
// runs after each refresh and each palette change.
void HistoryDetailView::applyLooks()
{
    copy_->setIcon(Looks::icon(copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), palette()));
    share_->setIcon(Looks::icon(QStringLiteral("square.and.arrow.up"), palette()));
    const QColor red = HistoryDeleteConfirmation::destructive(palette());
    delete_->setIcon(Looks::icon(QStringLiteral("trash"), red));
    // Only the text colour is set, and only for the active and inactive groups, so a disabled
    // button keeps its usual look.
    QPalette tinted;
    tinted.setColor(QPalette::Active, QPalette::ButtonText, red);
    tinted.setColor(QPalette::Inactive, QPalette::ButtonText, red);
    delete_->setPalette(tinted);
}

void HistoryDetailView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // The Delete shortcut works only while the page itself has the focus, so the page takes it
    // each time it appears.
    setFocus(Qt::OtherFocusReason);
}

void HistoryDetailView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // The check on copy_ covers a palette change that arrives before build() has made the buttons.
    if (event->type() == QEvent::PaletteChange && copy_) applyLooks();
}

} // namespace Brevitor
