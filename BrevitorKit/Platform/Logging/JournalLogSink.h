#pragma once

#include "BrevitorKit/Platform/Logging/LogSink.h"

namespace BrevitorKit {

// journald: one entry per line with MESSAGE, PRIORITY (7 debug, 5 notice, 3 error),
// SYSLOG_IDENTIFIER and SUBSYSTEM (both the subsystem) and CATEGORY. Where no journal runs the
// line is lost without a word: logging never fails.
class JournalLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
};

} // namespace BrevitorKit
