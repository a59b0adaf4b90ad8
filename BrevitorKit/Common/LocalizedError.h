#pragma once

#include <exception>
#include <string>

namespace BrevitorKit {

// The base of every kit failure that has a fixed user-facing message. what() is that
// message; UserMessage::text shows it as it stands.
class LocalizedError : public std::exception {
public:
    explicit LocalizedError(std::string description) : description_(std::move(description)) {}

    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

} // namespace BrevitorKit
