#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace BrevitorKit {

// Which failure it was, for a log line and the details of a problem report: a domain and a
// number, written "domain, one space, code". Never the failure's message, which may hold a
// file's name or a server's words.
//
// - CaptureError: CaptureError::domain and its code;
// - LLMError and InputError: "BrevitorKit.LLMError" and "BrevitorKit.InputError" with their
//   kind's position in its declaration;
// - std::system_error (std::filesystem::filesystem_error too): its category's name and value;
// - anything else: its type's name and 0.
struct ErrorIdentity {
    std::string domain;
    std::int64_t code = 0;

    static ErrorIdentity of(const std::exception& error);
    // Also for a failure that is no std::exception; a null pointer gives "unknown 0".
    static ErrorIdentity of(const std::exception_ptr& error);

    std::string text() const;

    bool operator==(const ErrorIdentity&) const = default;
};

} // namespace BrevitorKit
