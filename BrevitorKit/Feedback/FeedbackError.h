#pragma once

#include "BrevitorKit/Common/LocalizedError.h"

#include <string>

namespace BrevitorKit {

// Sending feedback failed; the message is what the user is shown, as it stands.
class FeedbackError : public LocalizedError {
public:
    explicit FeedbackError(std::string message) : LocalizedError(message), message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }

    bool operator==(const FeedbackError& other) const { return message_ == other.message_; }

private:
    std::string message_;
};

} // namespace BrevitorKit
