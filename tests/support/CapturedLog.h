#pragma once

#include "BrevitorKit/Platform/Logging/Logger.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit::Testing {

// Takes the process's log lines while it lives, in place of the journal, and puts the sink it
// replaced back when it goes. Lines may come from any thread.
class CapturedLog {
public:
    CapturedLog()
        : sink_(std::make_shared<Sink>())
        , previous_(Logger::setSink(sink_))
    {
    }
    ~CapturedLog() { Logger::setSink(previous_); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<LogRecord> records() const
    {
        std::lock_guard lock(sink_->mutex);
        return sink_->records;
    }

    // The messages of one category, in order.
    std::vector<std::string> messages(std::string_view category) const
    {
        std::vector<std::string> found;
        for (const auto& record : records())
            if (record.category == category) found.push_back(record.message);
        return found;
    }

    void clear()
    {
        std::lock_guard lock(sink_->mutex);
        sink_->records.clear();
    }

private:
    struct Sink final : LogSink {
        void write(const LogRecord& record) override
        {
            std::lock_guard lock(mutex);
            records.push_back(record);
        }
        std::mutex mutex;
        std::vector<LogRecord> records;
    };

    std::shared_ptr<Sink> sink_;
    std::shared_ptr<LogSink> previous_;
};

} // namespace BrevitorKit::Testing
