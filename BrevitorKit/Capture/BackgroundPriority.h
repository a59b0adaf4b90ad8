#pragma once

namespace BrevitorKit {

// Lowers the calling thread to nice 10 (never raises it), so analysis and checks give way
// to capture and the user interface. Failure is harmless and ignored.
void lowerThreadPriority();

} // namespace BrevitorKit
