#pragma once

#include "BrevitorKit/Common/Date.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/History/HistoryEntry.h"

#include <array>
#include <optional>
#include <string>

namespace BrevitorKit {

// One history entry as a row of the history file. The nested values are JSON blobs in the
// entry's record forms; an empty list or map is stored as nothing, never as "[]" or "{}".
// Only the picture records are kept here; the picture files stay in the entry's folder.
struct HistoryRecord {
    UUID id;
    // The id's canonical text: the tie-break of the list order.
    std::string idString;
    std::string sourceJSON;
    std::string title;
    Date createdAt;
    // The style's name; a name that is not one of the five reads as bullets.
    std::string style;
    std::string summary;
    std::string backend;
    std::optional<std::string> route;
    std::optional<double> seconds;
    std::optional<std::string> transcript;
    std::optional<std::string> document;
    std::optional<std::string> questionsJSON;
    std::optional<std::string> translationsJSON;
    std::optional<std::string> speakerNamesJSON;
    std::optional<std::string> minutes;
    std::optional<std::string> picturesJSON;

    // The column names, in the table's order.
    static const std::array<const char*, 17> columns;

    HistoryRecord() = default;
    // Throws EncodingError for a number that is not finite or a web address that is not an
    // absolute URL.
    explicit HistoryRecord(const HistoryEntry& entry);

    // Rewrites what an update may change: title, summary, document, questions, translations,
    // speaker names and minutes. Everything is encoded before anything is written, so a
    // failure (EncodingError) leaves the record as it was.
    void fill(const HistoryEntry& entry);

    // Throws DecodingError when a blob does not read; no partial entry. A record read only to be
    // listed hands its texts over instead of copying them.
    HistoryEntry entry() const&;
    HistoryEntry entry() &&;

    bool operator==(const HistoryRecord&) const = default;

private:
    template <class Record>
    static HistoryEntry entryOf(Record&& record);
};

} // namespace BrevitorKit
