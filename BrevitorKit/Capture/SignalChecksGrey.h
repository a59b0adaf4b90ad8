#pragma once

#include "BrevitorKit/Capture/LumaThumbnail.h"

#include <cstdint>

// The picture checks on a grey rendering made elsewhere, so that a caller who reduces the
// frame for other checks as well makes the rendering in the same pass.
namespace BrevitorKit::SignalChecks {

// The side of the grey rendering both picture checks read: the whole picture area-averaged
// into greySide × greySide values.
inline constexpr std::int64_t greySide = 32;

// isBlank of the picture whose grey rendering this is.
bool isBlank(const LumaThumbnail& grey);

} // namespace BrevitorKit::SignalChecks
