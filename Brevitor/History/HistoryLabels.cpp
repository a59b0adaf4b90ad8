/*
 * Maps an entry's source to a symbol name and a word for its kind, and builds the line that
 * describes the entry. One visitor picks both strings, so symbol() and kind() follow the same
 * choice and meta() opens with the same word. Nothing is kept between calls.
 */
#include "Brevitor/History/HistoryLabels.h"

#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <cmath>
#include <utility>

namespace Brevitor::HistoryLabels {

namespace {

using BrevitorKit::HistorySource;

// Symbol and kind together, so that the two always come from the same test.
std::pair<const char*, const char*> label(const HistorySource& source)
{
    // There is no catch-all overload: a new alternative in the source's variant stops std::visit
    // from compiling until it gets its own pair here.
    struct Visitor {
        std::pair<const char*, const char*> operator()(const HistorySource::File&) const { return {"film", "File"}; }
        std::pair<const char*, const char*> operator()(const HistorySource::Web&) const
        {
            return {"globe", "Web page"};
        }
        std::pair<const char*, const char*> operator()(const HistorySource::Selection&) const
        {
            return {"text.cursor", "Selected text"};
        }
        std::pair<const char*, const char*> operator()(const HistorySource::Pasted&) const
        {
            return {"doc.on.clipboard", "Pasted text"};
        }
        std::pair<const char*, const char*> operator()(const HistorySource::Recording& recording) const
        {
            const std::string name = BrevitorKit::UnicodeText::lowercased(recording.source);
            // The order decides when a name holds both words: "App on screen" is a "Screen", and a
            // name with neither word is a "Window".
            if (name.find("screen") != std::string::npos) return {"display", "Screen"};
            if (name.find("app") != std::string::npos) return {"app.dashed", "App"};
            return {"macwindow", "Window"};
        }
    };
    return std::visit(Visitor {}, source.value);
}

} // namespace

std::string symbol(const HistorySource& source) { return label(source).first; }

std::string kind(const HistorySource& source) { return label(source).second; }

std::string meta(const BrevitorKit::HistoryEntry& entry, std::string_view date)
{
    static constexpr std::string_view separator = " \u00b7 ";
    // A pasted text without a length becomes "Pasted text · " and the date, with a single
    // separator.
    std::string line = kind(entry.source);
    // An infinite length has no clock time: it is left out like an absent one.
    if (entry.seconds && std::isfinite(*entry.seconds) && *entry.seconds > 0) {
        line += separator;
        line += BrevitorKit::Transcript::timestamp(*entry.seconds);
    }
    line += separator;
    line += date;
    return line;
}

} // namespace Brevitor::HistoryLabels
