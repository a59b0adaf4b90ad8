#pragma once

#include <string>

namespace BrevitorKit {

enum class LogLevel { debug, notice, error };

// One finished log line: its level, where it comes from and its text, with private values
// already written "<private>". The text is well-formed UTF-8 without NUL.
struct LogRecord {
    LogLevel level = LogLevel::notice;
    std::string subsystem;
    std::string category;
    std::string message;

    bool operator==(const LogRecord&) const = default;
};

// Where the process's log lines go: the journal, or a test's own list. Called from any thread,
// possibly from several at once.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

} // namespace BrevitorKit
