#pragma once

#include <exception>
#include <string>
#include <utility>

namespace BrevitorKit {

// A stored record that does not read: a missing key, a value of the wrong type, or bytes that
// are not JSON. `debugDescription` is the reason; what() adds the key path.
class DecodingError : public std::exception {
public:
    enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };

    DecodingError(Kind kind, std::string codingPath, std::string debugDescription)
        : kind_(kind), codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)),
          message_(codingPath_.empty() ? debugDescription_ : codingPath_ + ": " + debugDescription_)
    {
    }

    Kind kind() const noexcept { return kind_; }
    const std::string& codingPath() const noexcept { return codingPath_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string codingPath_;
    std::string debugDescription_;
    std::string message_;
};

} // namespace BrevitorKit
