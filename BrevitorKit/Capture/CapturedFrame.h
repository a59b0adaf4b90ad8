#pragma once

#include "BrevitorKit/Common/Image.h"

namespace BrevitorKit {

// One picture and its time in seconds on the pause-free recording clock.
struct CapturedFrame {
    Image image;
    double time = 0;
};

} // namespace BrevitorKit
