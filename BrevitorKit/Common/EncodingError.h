#pragma once

#include <exception>
#include <string>

namespace BrevitorKit {

// A value that has no JSON form: a number that is not finite. Nothing is written then.
class EncodingError : public std::exception {
public:
    EncodingError(std::string codingPath, std::string debugDescription)
        : message_(codingPath.empty() ? debugDescription : codingPath + ": " + debugDescription)
    {
    }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace BrevitorKit
