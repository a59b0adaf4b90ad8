#pragma once

#include "BrevitorKit/Common/LocalizedError.h"

#include <string>

namespace BrevitorKit {

// Why a capture could not be made or started. The code tells the cases apart that the user
// is told about differently; the text is a plain reason for the log.
class CaptureError : public LocalizedError {
public:
    enum class Code {
        other = 0,                   // no X server, a missing extension, anything else
        nothingToRecord = 1,         // the window or monitor is gone
        soundWouldNotStart = 2,      // the content's sound could not be recorded
        microphoneWouldNotStart = 3, // the microphone could not be recorded
    };

    // The domain that problem reports name beside the code.
    static constexpr const char* domain = "BrevitorKit.CaptureError";

    CaptureError(Code code, std::string reason) : LocalizedError(std::move(reason)), code_(code) {}

    Code code() const noexcept { return code_; }

private:
    Code code_;
};

} // namespace BrevitorKit
