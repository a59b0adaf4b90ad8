#pragma once

#include "BrevitorKit/Server/HTTPTransport.h"

#include <memory>
#include <mutex>
#include <vector>

namespace BrevitorKit::Testing {

// Hands every request to another transport and keeps it as it was sent, so tests see what
// the server cannot (the time-out above all). Safe to use from several threads.
class RecordingTransport final : public HTTPTransport {
public:
    explicit RecordingTransport(std::shared_ptr<HTTPTransport> inner) : inner_(std::move(inner)) {}

    HTTPReply send(const HTTPRequest& request, std::stop_token token) override
    {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        return inner_->send(request, token);
    }

    std::vector<HTTPRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::shared_ptr<HTTPTransport> inner_;
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> requests_;
};

} // namespace BrevitorKit::Testing
