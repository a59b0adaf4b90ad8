#pragma once

#include <exception>
#include <string>

namespace BrevitorKit {

// Stored transcript JSON that lacks a required key or holds a value of the wrong type.
// what() names the key; nothing is ever defaulted.
class TranscriptDecodingError : public std::exception {
public:
    explicit TranscriptDecodingError(std::string reason) : reason_(std::move(reason)) {}
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string reason_;
};

} // namespace BrevitorKit
