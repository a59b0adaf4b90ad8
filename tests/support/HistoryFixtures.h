/*
 * Builds ready-made history entries for tests: one with only the basic fields, one with the
 * optional fields and lists filled as well. Both take a fresh random id on each call unless the
 * caller passes one, so a test that looks an entry up later must keep the entry or give the id
 * itself.
 */
#pragma once

#include "BrevitorKit/History/HistoryEntry.h"

#include <string>

namespace BrevitorKit::Testing {

inline UUID uuid(const char* text)
{
    // The parse result is used unchecked, so the text must be a well-formed UUID.
    return *UUID::parse(text);
}

// An entry with only what every entry has; no optional field, no list.
inline HistoryEntry minimalEntry(UUID id = UUID::random(), std::string title = "Minimal", double createdAt = 100)
{
    HistoryEntry entry;
    entry.id = id;
    entry.source = HistorySource::pasted();
    entry.title = std::move(title);
    entry.createdAt = Date(createdAt);
    entry.style = SummaryStyle::brief;
    entry.summary = "A short summary.";
    entry.backend = "proxy";
    return entry;
}

// An entry with every field set, lists and names included.
inline HistoryEntry fullEntry(UUID id = UUID::random(), std::string title = "Weekly sync", double createdAt = 789.125)
{
    HistoryEntry entry;
    entry.id = id;
    entry.source = HistorySource::recording("Zoom \u2014 Weekly");
    entry.title = std::move(title);
    // The default 789.125, like 3601.5 and 800.25 below, is an exact binary fraction, so it can be
    // compared for equality after being stored as a double.
    entry.createdAt = Date(createdAt);
    entry.style = SummaryStyle::meeting;
    entry.summary = "In short: Speaker 1 met Speaker 2.";
    entry.backend = "proxy";
    entry.route = "cloud";
    entry.seconds = 3601.5;
    entry.transcript = "[0:00] Speaker 1: Hello.\n\n[0:05] Speaker 2: Hi.";
    entry.document = "[0:00] Speaker 1: Hello.\n[Screen] A slide.";
    entry.questions = {{UUID::random(), "Who spoke first?", "Speaker 1.", Date(800.25)}};
    // One translation has just the second field and the other just the third, so both half-filled
    // forms are covered.
    entry.translations = {{"fr", "En bref", std::nullopt}, {"de", std::nullopt, "[0:00] Hallo."}};
    // The second name is a single space: present, yet blank.
    entry.speakerNames = {{"Speaker 1", "Ana"}, {"Speaker 2", " "}};
    entry.minutes = "In short: A meeting.\nAttendees: Ana, Ben";
    entry.pictures = {{12.5, true, "00012.50.jpg"}, {30, false, "00030.00.jpg"}};
    return entry;
}

} // namespace BrevitorKit::Testing
