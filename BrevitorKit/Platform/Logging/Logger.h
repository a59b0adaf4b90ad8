#pragma once

#include "BrevitorKit/Platform/Logging/LogSink.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace BrevitorKit {

// One value of a log line: a text or a whole number.
class LogValue {
public:
    LogValue(std::string_view text)
        : text_(text)
    {
    }
    LogValue(const char* text)
        : text_(text ? text : "")
    {
    }
    LogValue(const std::string& text)
        : text_(text)
    {
    }
    template <std::integral Number>
    requires(!std::same_as<Number, bool> && !std::same_as<Number, char>) LogValue(Number number)
        : text_(std::to_string(number))
        , isNumber_(true)
    {
    }

    const std::string& text() const { return text_; }
    bool isNumber() const { return isNumber_; }

private:
    std::string text_;
    bool isNumber_ = false;
};

// The logger of one category ("record", "recovery", "open", ...). Every logger of the process
// writes to the one sink, the journal unless a test has put its own in place; the sink is made
// on first use. The subsystem is the application id ("Brevitor" in a build without one).
//
// A line is a format in the system's own form with its values: "%{public}s" and "%{public}ld"
// show the value, "%{private}s" writes "<private>" in its place, and so do "%s" (a text is
// private unless marked public: it may be a file's name or a tab's title) and "%{private}ld";
// a bare "%ld" or "%d" number is shown. "%%" is a percent sign. A value missing for a
// conversion reads as empty; values left over are dropped. A NUL in a value becomes U+FFFD
// and so does ill-formed UTF-8. Logging never fails. Safe from any thread.
class Logger {
public:
    explicit Logger(std::string category);

    void debug(std::string_view format, std::initializer_list<LogValue> values = {}) const;
    void notice(std::string_view format, std::initializer_list<LogValue> values = {}) const;
    void error(std::string_view format, std::initializer_list<LogValue> values = {}) const;
    void log(LogLevel level, std::string_view format, std::span<const LogValue> values) const;

    const std::string& category() const { return category_; }

    // The subsystem every line carries.
    static const std::string& subsystem();
    // The line's text: the values in place, private ones redacted.
    static std::string message(std::string_view format, std::span<const LogValue> values);

    // Puts `sink` in place of the process's sink and returns the one it replaces; none puts
    // the journal back.
    static std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);

private:
    std::string category_;
};

} // namespace BrevitorKit
