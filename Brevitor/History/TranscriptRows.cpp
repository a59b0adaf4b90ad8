/*
 * Parses a saved transcript and hands the rows to the lazy base class, each row holding its time
 * and one run of text whose flag is off.
 */
#include "Brevitor/History/TranscriptRows.h"

#include "Brevitor/Record/SavedTranscript.h"

namespace Brevitor {

TranscriptRows::TranscriptRows(std::string_view transcript, QWidget* parent)
    : LazyTimedRows(timedRows(transcript), parent)
{
}

std::vector<TimedRows::Row> TranscriptRows::timedRows(std::string_view transcript)
{
    std::vector<TimedRows::Row> rows;
    for (auto& row : SavedTranscript::rows(transcript))
        rows.push_back({row.time, {{QString::fromUtf8(row.text.data(), qsizetype(row.text.size())), false}}});
    return rows;
}

} // namespace Brevitor
