#pragma once

// A capture stream that tests drive by hand: it records what the session asked of it and
// queues the deliveries a test hands it on the session's capture queue, as a real stream does.
#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/CaptureQueue.h"
#include "BrevitorKit/Capture/CaptureStream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace BrevitorKit::Testing {

class ScriptedCaptureStream : public CaptureStream {
public:
    struct Script {
        CaptureContent content;
        CaptureStreamConfiguration configuration;
        CaptureStreamDelegate* delegate = nullptr;
        CaptureStreamOutput* output = nullptr;
        CaptureQueue* queue = nullptr;
        std::vector<CaptureOutputType> outputs;
        std::optional<CaptureError> startFailure;
        std::optional<CaptureError> stopFailure;
        std::function<void(Script&)> onStart;
        std::atomic<int> starts{0};
        std::atomic<int> stops{0};

        // Queues one delivery on the capture queue.
        void deliver(CaptureSample sample, CaptureOutputType type)
        {
            queue->async([this, sample = std::move(sample), type]() mutable { output->didOutput(std::move(sample), type); });
        }
        // Runs a task on the capture queue, as a source callback would.
        void onQueue(std::function<void()> task) { queue->async(std::move(task)); }
    };

    explicit ScriptedCaptureStream(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    void addOutput(CaptureOutputType type, CaptureStreamOutput& output, CaptureQueue& queue) override
    {
        script_->outputs.push_back(type);
        script_->output = &output;
        script_->queue = &queue;
    }
    void startCapture(std::stop_token) override
    {
        ++script_->starts;
        if (script_->startFailure) throw *script_->startFailure;
        if (script_->onStart) script_->onStart(*script_);
    }
    void stopCapture() override
    {
        ++script_->stops;
        if (script_->stopFailure) throw *script_->stopFailure;
    }

    static CaptureStreamFactory factory(std::shared_ptr<Script> script)
    {
        return [script](const CaptureContent& content, const CaptureStreamConfiguration& configuration,
                        CaptureStreamDelegate& delegate) -> std::unique_ptr<CaptureStream> {
            script->content = content;
            script->configuration = configuration;
            script->delegate = &delegate;
            return std::make_unique<ScriptedCaptureStream>(script);
        };
    }

private:
    std::shared_ptr<Script> script_;
};

} // namespace BrevitorKit::Testing
