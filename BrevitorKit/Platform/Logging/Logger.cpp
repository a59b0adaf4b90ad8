/*
 * Builds a log line from a printf-like format and hands it to the process's one sink. debug(),
 * notice() and error() go through log(), where message() walks the format, read() parses each
 * conversion, and private values are replaced before a sink sees them. The sink slot is shared by
 * the loggers and touched only under sinkMutex, while the write itself runs outside the lock.
 */
#include "BrevitorKit/Platform/Logging/Logger.h"

#include "BrevitorKit/Platform/Logging/JournalLogSink.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <mutex>
#include <utility>

namespace BrevitorKit {

namespace {

constexpr std::string_view redacted = "<private>";
constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

std::mutex sinkMutex;

// Callers must hold sinkMutex for as long as they use the reference.
std::shared_ptr<LogSink>& sinkSlot()
{
    static std::shared_ptr<LogSink> sink;
    return sink;
}

// Returns a shared copy, so a sink replaced by setSink() in the middle of a write lives until that
// write ends.
std::shared_ptr<LogSink> currentSink()
{
    std::lock_guard lock(sinkMutex);
    auto& sink = sinkSlot();
    if (!sink) sink = std::make_shared<JournalLogSink>();
    return sink;
}

// A value as it may appear in the line.
std::string cleaned(std::string_view text)
{
    std::string withoutNUL;
    withoutNUL.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            withoutNUL += replacement;
        else
            withoutNUL += c;
    }
    return UnicodeText::wellFormed(withoutNUL);
}

// One conversion at format[at] == '%': how far it reaches, whether it takes a value, and its privacy.
struct Conversion {
    std::size_t length = 1;
    bool takesValue = false;
    bool isNumber = false;
    enum class Privacy { unmarked, shown, hidden } privacy = Privacy::unmarked;
};

// For "%{public}ld" at 0, next moves from 1 to 9 and the length is 9 + 2 - 0 = 11. An unknown kind
// drops the privacy mark as well: "%{public}x" comes out as written.
Conversion read(std::string_view format, std::size_t at)
{
    Conversion conversion;
    auto next = at + 1;
    if (next < format.size() && format[next] == '%') {
        // Takes no value, so message() writes one percent sign and steps over both.
        conversion.length = 2;
        return conversion;
    }
    if (format.substr(next).starts_with("{public}")) {
        conversion.privacy = Conversion::Privacy::shown;
        next += 8;
    } else if (format.substr(next).starts_with("{private}")) {
        conversion.privacy = Conversion::Privacy::hidden;
        next += 9;
    }
    for (const std::string_view kind : {"lld", "ld", "d", "s"}) {
        if (format.substr(next).starts_with(kind)) {
            conversion.takesValue = true;
            conversion.isNumber = kind != "s";
            conversion.length = next + kind.size() - at;
            return conversion;
        }
    }
    // Not a conversion of ours: the percent sign stands for itself.
    return Conversion {};
}

} // namespace

Logger::Logger(std::string category)
    : category_(std::move(category))
{
}

void Logger::debug(std::string_view format, std::initializer_list<LogValue> values) const
{
    log(LogLevel::debug, format, std::span(values.begin(), values.size()));
}

void Logger::notice(std::string_view format, std::initializer_list<LogValue> values) const
{
    log(LogLevel::notice, format, std::span(values.begin(), values.size()));
}

void Logger::error(std::string_view format, std::initializer_list<LogValue> values) const
{
    log(LogLevel::error, format, std::span(values.begin(), values.size()));
}

void Logger::log(LogLevel level, std::string_view format, std::span<const LogValue> values) const
{
    try {
        LogRecord record {level, subsystem(), category_, message(format, values)};
        currentSink()->write(record);
    } catch (...) {
        // A line that can't be made or written is lost; the work it describes goes on.
    }
}

const std::string& Logger::subsystem()
{
    static const std::string name = [] {
        std::string id = BREVITOR_APP_ID;
        return id.empty() ? std::string("Brevitor") : id;
    }();
    return name;
}

// "%{public}s took %ld ms for %s" with "load", 12 and "a.txt" gives "load took 12 ms for
// <private>". Only the format is scanned, so a percent sign inside a value is plain text.
std::string Logger::message(std::string_view format, std::span<const LogValue> values)
{
    std::string line;
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < format.size()) {
        if (format[at] != '%') {
            line += format[at++];
            continue;
        }
        const auto conversion = read(format, at);
        if (!conversion.takesValue) {
            line += '%';
            at += conversion.length;
            continue;
        }
        at += conversion.length;
        if (next >= values.size()) continue;
        // A hidden value is used up too, which keeps the later ones matched to their conversions.
        const auto& value = values[next++];
        const bool shown = conversion.privacy == Conversion::Privacy::shown
            || (conversion.privacy == Conversion::Privacy::unmarked && conversion.isNumber);
        line += shown ? cleaned(value.text()) : std::string(redacted);
    }
    // Values were cleaned one by one, so a cut-off sequence can't join the bytes after it; this
    // pass covers the format's own text.
    return cleaned(line);
}

std::shared_ptr<LogSink> Logger::setSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(sinkMutex);
    // Null here means no sink had been made yet; passing it back later restores the journal.
    auto previous = std::exchange(sinkSlot(), std::move(sink));
    return previous;
}

} // namespace BrevitorKit
