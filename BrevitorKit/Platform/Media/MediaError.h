#pragma once

#include <stdexcept>
#include <string>

namespace BrevitorKit {

// A failure of the media framework itself, passed on as it stands where the kit does not
// turn it into an input error.
class MediaError : public std::runtime_error {
public:
    explicit MediaError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace BrevitorKit
