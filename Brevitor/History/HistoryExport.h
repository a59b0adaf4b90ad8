#pragma once

// moc reads no further than it must: the standard library's newer headers are beyond it.
#ifndef Q_MOC_RUN
#include "Brevitor/History/HistoryDates.h"
#include "Brevitor/History/SummaryExport.h"
#include "BrevitorKit/Capture/PictureStore.h"
#include "BrevitorKit/History/HistoryEntry.h"
#endif

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QDialog;
class QWidget;

namespace Brevitor {

// The detail view's save operations: the summary as Markdown with copies of its pictures or as
// plain text, and the transcript as subtitles, each through a save panel. A failure leaves its
// text in saveError() until the alert that shows it is dismissed. Files are written whole or not
// at all, with the umask's permissions: exports are made to be shared. GUI thread only.
class HistoryExport : public QObject {
    Q_OBJECT

public:
    // A picture the page shows: its time and its file's address.
    struct Picture {
        double time = 0;
        std::filesystem::path file;
        bool operator==(const Picture&) const = default;
    };

    // What the page shows when a save starts.
    struct Page {
        BrevitorKit::HistoryEntry entry;
        std::string shownSummary;
        std::vector<Picture> pictures;
        // The chosen translation's language; none for the original.
        std::optional<std::string> language;
    };

    // The save panel: from the suggested name and the name filter to the chosen file, or none
    // when the user cancels.
    using SavePanel = std::function<std::optional<std::filesystem::path>(const QString& name, const QString& filter)>;

    static constexpr const char* alertTitle = "Couldn't Save the File";

    // Saves through a file dialog over `view`, with the user's dates.
    explicit HistoryExport(QWidget* view);
    HistoryExport(SavePanel panel, HistoryDates dates, QObject* parent = nullptr);

    // Markdown with pictures: their copies go into the folder named after the chosen file plus
    // " pictures" beside it, and the Markdown links them. Otherwise the text goes to save().
    void saveSummary(const Page& page, SummaryExport::Format format);
    // The transcript's SubRip subtitles, ended by the entry's length.
    void exportSubtitles(const Page& page, std::string_view transcript);
    // Offers `name` with the one filter of `extension` ("md", "txt" or "srt") and writes the
    // text to the chosen file as UTF-8. A cancel does nothing.
    void save(std::string_view text, const std::string& name, std::string_view extension);

    // "“" + the chosen file's name + "” wasn't saved. " + the reason; none while nothing failed.
    const std::optional<std::string>& saveError() const { return saveError_; }
    // The alert of the failure, window-modal over `parent`, already open; nullptr when nothing
    // failed. Dismissing it in any way clears saveError().
    QDialog* presentSaveError(QWidget* parent);

    // The page's pictures: those of the entry with an address in the store. A stored name the
    // store refuses has none, so it is never copied nor linked.
    static std::vector<Picture> pictures(
        const BrevitorKit::HistoryEntry& entry, const BrevitorKit::PictureStore& store);
    // The suffix of a file in that language: "." and the code, or empty for none.
    static std::string suffix(const std::optional<std::string>& language);
    // "Markdown (*.md)" and the like.
    static QString nameFilter(std::string_view extension);

signals:
    void saveErrorChanged();

private:
    void fail(const std::filesystem::path& chosen, const std::string& reason);
    std::string meta(const BrevitorKit::HistoryEntry& entry) const;

    SavePanel panel_;
    HistoryDates dates_;
    std::optional<std::string> saveError_;
};

} // namespace Brevitor
