#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

namespace BrevitorKit {

// The answer of a picture check.
enum class PictureVerdict { fine, blocked };

// Checks whether what is on screen may be processed at all.
class PictureModerating {
public:
    virtual ~PictureModerating() = default;
    // One check of a JPEG picture. May fail; throws Cancelled once the token stops.
    virtual PictureVerdict moderate(const std::vector<std::uint8_t>& jpeg, std::stop_token token) = 0;
};

} // namespace BrevitorKit
