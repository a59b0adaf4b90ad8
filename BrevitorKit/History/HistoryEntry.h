#pragma once

#include "BrevitorKit/Common/Date.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/History/AskedQuestion.h"
#include "BrevitorKit/History/HistorySource.h"
#include "BrevitorKit/History/SavedPicture.h"
#include "BrevitorKit/History/SavedTranslation.h"
#include "BrevitorKit/Summary/SummaryStyle.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// One saved summary in the history, with what it was made from and what the user added later.
struct HistoryEntry {
    // Also names the entry's picture folder.
    UUID id;
    HistorySource source;
    std::string title;
    // When the entry was made, or when an interrupted recording started.
    Date createdAt;
    SummaryStyle style = SummaryStyle::bullets;
    // Empty for an entry that has none.
    std::string summary;
    // "proxy" for the application's entries.
    std::string backend;
    // Absent when the summary was written on the device.
    std::optional<std::string> route;
    std::optional<double> seconds;
    // The timestamped text form of the transcript.
    std::optional<std::string> transcript;
    std::optional<std::string> document;
    // Oldest first.
    std::vector<AskedQuestion> questions;
    // One per language, in the order the languages were last saved.
    std::vector<SavedTranslation> translations;
    // Speaker label ("Speaker 2") to the name the user gave; a name may be blank.
    std::map<std::string, std::string> speakerNames;
    // In the text form the minutes parser reads.
    std::optional<std::string> minutes;
    std::vector<SavedPicture> pictures;

    bool operator==(const HistoryEntry&) const = default;

    // The text with the entry's speaker names put in.
    std::string named(std::string_view text) const;
    // The first saved translation into that language.
    std::optional<SavedTranslation> translation(std::string_view language) const;
    // Records a translation: a text not given keeps the one saved before, and the language
    // moves to the end of the list.
    void save(const std::string& language, std::optional<std::string> summary, std::optional<std::string> transcript);
    bool isOnDevice() const { return !route.has_value(); }
};

// The entry's stored record. Absent optionals are left out; a missing key and null both read
// as absent; "pictures" missing or null reads as empty; every other key always written is
// required. A number that is not finite fails writing with EncodingError; reading fails with
// DecodingError.
void to_json(nlohmann::json& json, const HistoryEntry& entry);
void to_json(nlohmann::ordered_json& json, const HistoryEntry& entry);
void from_json(const nlohmann::json& json, HistoryEntry& entry);
void from_json(const nlohmann::ordered_json& json, HistoryEntry& entry);

} // namespace BrevitorKit
