#include "Brevitor/Controller/IdleWatch.h"

#include <cstdint>

namespace Brevitor {

std::string IdleWatch::stopText(bool takesPictures)
{
    // The cast drops the decimals that to_string would print for a double: 600 / 60 gives "10",
    // not "10.000000".
    const auto minutes = static_cast<std::int64_t>(defaultLimit / 60);
    return "Stopped after " + std::to_string(minutes)
        + (takesPictures ? " minutes with no sound and nothing changing on screen." : " minutes with no sound.");
}

} // namespace Brevitor
