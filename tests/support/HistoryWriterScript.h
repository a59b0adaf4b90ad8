#pragma once

#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/History/RecoveredRecording.h"

#include <string>

// What the history writer helper writes, so that the test that kills it knows what each reported
// entry and each saved journal must hold.
namespace BrevitorKit::Testing::HistoryWriterScript {

// The entry of step `index`, as inserted.
inline HistoryEntry inserted(std::int64_t index, const UUID& id)
{
    HistoryEntry entry;
    entry.id = id;
    entry.source = HistorySource::file("talk " + std::to_string(index) + ".mp4", "/media/talk.mp4");
    entry.title = "Talk " + std::to_string(index);
    entry.createdAt = Date(1000.5 + static_cast<double>(index));
    entry.style = SummaryStyle::chapters;
    entry.summary = std::string(static_cast<std::size_t>(200 + index % 300), 's');
    entry.backend = "proxy";
    entry.route = "cloud";
    entry.seconds = static_cast<double>(index) * 1.25;
    entry.transcript = "[0:00] " + std::string(static_cast<std::size_t>(1000 + index % 700), 't');
    entry.pictures = {{1.5, true, "00001.50.jpg"}};
    return entry;
}

// The same entry after the update that follows its insert.
inline HistoryEntry updated(std::int64_t index, const UUID& id)
{
    auto entry = inserted(index, id);
    entry.title = "Talk " + std::to_string(index) + " (named)";
    entry.speakerNames = {{"Speaker 1", "Ana"}};
    entry.questions = {{id, "Why?", std::string(static_cast<std::size_t>(index % 500), 'a'), Date(5)}};
    entry.save("fr", "R\u00e9sum\u00e9 " + std::to_string(index), std::nullopt);
    return entry;
}

// The journal of a run named `run` after `segments` saves.
inline RecoveredRecording journal(const std::string& run, std::size_t segments)
{
    RecoveredRecording recording{Date(77), run, static_cast<double>(segments) * 2, {}};
    for (std::size_t index = 0; index < segments; ++index)
        recording.segments.push_back({static_cast<double>(index) * 2, static_cast<double>(index) * 2 + 1,
                                      "Words of segment " + std::to_string(index), std::nullopt});
    return recording;
}

} // namespace BrevitorKit::Testing::HistoryWriterScript
