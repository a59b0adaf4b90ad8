#include "BrevitorKit/Platform/Logging/JournalLogSink.h"

#include <systemd/sd-journal.h>

namespace BrevitorKit {

namespace {

int priority(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return 7;
    case LogLevel::notice: return 5;
    case LogLevel::error: return 3;
    }
    return 5;
}

} // namespace

void JournalLogSink::write(const LogRecord& record)
{
    // The texts go in as "%s" arguments, never as formats; the record holds no NUL.
    (void)sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%i", priority(record.level),
        "SYSLOG_IDENTIFIER=%s", record.subsystem.c_str(), "SUBSYSTEM=%s", record.subsystem.c_str(), "CATEGORY=%s",
        record.category.c_str(), nullptr);
}

} // namespace BrevitorKit
