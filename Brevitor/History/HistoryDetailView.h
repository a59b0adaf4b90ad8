#pragma once

// moc reads no further than it must: the kit's headers are beyond it.
#ifndef Q_MOC_RUN
#include "Brevitor/History/HistoryDates.h"
#include "Brevitor/History/HistoryExport.h"
#include "Brevitor/Record/NotePicture.h"
#include "Brevitor/Record/ViewClock.h"
#include "BrevitorKit/Capture/PictureStore.h"
#include "BrevitorKit/History/HistoryEntry.h"
#endif

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QButtonGroup;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace Brevitor {

class AskSection;
class Flashing;
class HistoryDeleteConfirmation;
class HistoryModel;
class LinkButton;
class MinutesOffer;
class SourceLine;
class SpeakerNamesSheet;
class TranscriptRows;
class TranslateMenu;
class TranslationStatus;

// The page of one saved summary: the way back to the list, the header (title, meta line, where
// the entry came from), the actions (Copy, Share, Translate, Delete), the summary, the minutes or
// a translation, the transcript in a disclosure and the questions, in one column at most 620
// wide in a vertical scroll area. Without a model the page is read-only: no translate menu,
// translation status, minutes offer, speaker names or questions, and no pictures.
//
// Built for one entry: a new value of the same entry (after the model reloads, which the page
// follows itself) updates it in place; another entry builds it afresh with every page state back
// to where it starts. The page takes the keyboard focus when shown; while it holds it, Delete
// asks for the deletion. Escape goes back. GUI thread only.
class HistoryDetailView : public QScrollArea {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    // What the page is built with besides its entry.
    struct Options {
        // Times the "Copied" flash.
        ViewClock clock;
        // The save panel of the exports; none: the file dialog over the page.
        HistoryExport::SavePanel savePanel;
        HistoryDates dates;
    };

    static constexpr int columnWidth = 620;
    static constexpr int margin = 24;
    static constexpr int spacing = 16;
    static constexpr double copiedFor = 1.5;
    // A summary longer than this, whatever its style, scrolls as plain text in a box this high
    // instead of growing the page.
    static constexpr std::size_t longTextBytes = 200'000;
    static constexpr int longTextHeight = 480;

    HistoryDetailView(BrevitorKit::HistoryEntry entry, HistoryModel* history, Action back, Action deleteEntry,
        QWidget* parent = nullptr);
    HistoryDetailView(BrevitorKit::HistoryEntry entry, HistoryModel* history, Action back, Action deleteEntry,
        Options options, QWidget* parent = nullptr);
    ~HistoryDetailView() override;

    const BrevitorKit::HistoryEntry& entry() const { return entry_; }
    // The same entry: in place. Another: the page as it is when first shown.
    void setEntry(BrevitorKit::HistoryEntry entry);

    // The page state.
    bool confirmingDelete() const { return confirmingDelete_; }
    bool showsTranscript() const { return showsTranscript_; }
    bool copied() const { return copied_; }
    int copies() const { return copies_; }
    const std::optional<std::string>& saveError() const;
    bool pageFocused() const { return hasFocus(); }
    const std::optional<std::string>& language() const { return language_; }
    bool showsMinutes() const { return showsMinutes_; }
    bool namingSpeakers() const { return namingSpeakers_; }

    // What the page shows, from its entry and state.
    std::string shownSummary() const;
    std::optional<std::string> shownTranscript() const;
    std::vector<NotePicture> pictures() const;

    // The same as plain functions. The speaker names are the entry's own.
    static std::string shownSummary(
        const BrevitorKit::HistoryEntry& entry, const std::optional<std::string>& language, bool showsMinutes);
    static std::optional<std::string> shownTranscript(
        const BrevitorKit::HistoryEntry& entry, const std::optional<std::string>& language);
    // One picture per kept picture the store has an address for, in order; none without a store.
    static std::vector<NotePicture> pictures(
        const BrevitorKit::HistoryEntry& entry, const std::optional<BrevitorKit::PictureStore>& store);
    // Whether the missing-translation notice shows, and its text.
    static std::optional<QString> missingTranslation(
        const BrevitorKit::HistoryEntry& entry, const std::optional<std::string>& language, bool showsMinutes);

    // Puts the text on the clipboard as plain text and counts the copy, which flashes "Copied".
    void copy(const std::string& text);

    // The parts, for the host and for tests.
    LinkButton* backButton() const { return back_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* metaLabel() const { return meta_; }
    // Null for a recording.
    SourceLine* sourceLine() const { return source_; }
    QToolButton* copyButton() const { return copy_; }
    QMenu* copyMenu() const { return copyMenu_; }
    QToolButton* shareButton() const { return share_; }
    QMenu* shareMenu() const { return shareMenu_; }
    // Present while it applies.
    TranslateMenu* translateMenu() const { return translate_; }
    QAbstractButton* deleteButton() const { return delete_; }
    TranslationStatus* translationStatus() const { return status_; }
    // The two-segment control "Show", and its segments "Chapters" and "Meeting minutes".
    QWidget* minutesSwitch() const { return minutesSwitch_; }
    QAbstractButton* chaptersSegment() const;
    QAbstractButton* minutesSegment() const;
    QLabel* missingTranslationNotice() const { return notice_; }
    // The summary as shown: the empty text, a SummaryBody or the plain text.
    QWidget* summaryContent() const { return summary_; }
    MinutesOffer* minutesOffer() const { return minutesOffer_; }
    LinkButton* speakerButton() const { return speakers_; }
    QToolButton* transcriptDisclosure() const { return disclosure_; }
    // Built once the disclosure first opens.
    TranscriptRows* transcriptRows() const { return rows_; }
    AskSection* askSection() const { return ask_; }
    // Up while their state says so.
    HistoryDeleteConfirmation* deleteConfirmation() const;
    SpeakerNamesSheet* speakerNamesSheet() const;
    QDialog* saveAlert() const;

    // The actions in the order Tab reaches them.
    std::vector<QWidget*> actions() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void refreshCopy();
    void refreshShare();
    void refreshSummary();
    void refreshTranscript();
    void refreshHostedViews();
    void setLanguage(std::optional<std::string> language);
    void setShowsMinutes(bool shows);
    void setShowsTranscript(bool shows);
    void setCopied(bool copied);
    void askToDelete();
    void nameSpeakers();
    void saveSummary(int format);
    void exportSubtitles();
    std::string meta() const;
    std::string sharedMarkdown() const;
    HistoryExport::Page page() const;
    void entriesChanged();
    void applyLooks();

    BrevitorKit::HistoryEntry entry_;
    QPointer<HistoryModel> history_;
    Action backAction_;
    Action deleteAction_;
    Options options_;

    bool confirmingDelete_ = false;
    bool showsTranscript_ = false;
    bool copied_ = false;
    int copies_ = 0;
    std::optional<std::string> language_;
    bool showsMinutes_ = false;
    bool namingSpeakers_ = false;

    // The speaker labels of the entry's own transcript.
    std::vector<std::string> speakerLabels_;
    // What the summary and the transcript were last built from.
    std::optional<std::string> builtSummaryKey_;
    std::optional<std::string> builtTranscript_;

    HistoryExport* export_ = nullptr;
    Flashing* flash_ = nullptr;

    QWidget* page_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    LinkButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    SourceLine* source_ = nullptr;
    QToolButton* copy_ = nullptr;
    QMenu* copyMenu_ = nullptr;
    QToolButton* share_ = nullptr;
    QMenu* shareMenu_ = nullptr;
    QWidget* actionRow_ = nullptr;
    TranslateMenu* translate_ = nullptr;
    QAbstractButton* delete_ = nullptr;
    TranslationStatus* status_ = nullptr;
    QWidget* minutesSwitch_ = nullptr;
    QButtonGroup* segments_ = nullptr;
    QLabel* notice_ = nullptr;
    QWidget* summarySlot_ = nullptr;
    QWidget* summary_ = nullptr;
    QWidget* offerSlot_ = nullptr;
    MinutesOffer* minutesOffer_ = nullptr;
    QWidget* transcriptSection_ = nullptr;
    QWidget* speakerLine_ = nullptr;
    LinkButton* speakers_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    QWidget* rowsSlot_ = nullptr;
    TranscriptRows* rows_ = nullptr;
    QWidget* questions_ = nullptr;
    AskSection* ask_ = nullptr;

    QPointer<HistoryDeleteConfirmation> confirmation_;
    QPointer<SpeakerNamesSheet> sheet_;
    QPointer<QDialog> saveAlert_;
};

} // namespace Brevitor
