#pragma once

#include <string>

namespace Brevitor {

// The idle bookkeeping of a recording, in seconds of recording time: after `limit` seconds
// without sound (and, with pictures, without a change on screen) the recording stops by itself.
struct IdleWatch {
    static constexpr double defaultLimit = 600;

    double limit = defaultLimit;
    double lastSound = 0; // the last audible sound
    double lastChange = 0; // the last change on screen

    bool operator==(const IdleWatch&) const = default;

    // Why the recording stopped, for stopReason: "Stopped after 10 minutes with no sound and
    // nothing changing on screen." when pictures are taken, else "Stopped after 10 minutes with
    // no sound." (the minutes of the default limit).
    static std::string stopText(bool takesPictures);
};

} // namespace Brevitor
