#pragma once

#include "BrevitorKit/Platform/Logging/Logger.h"

namespace Brevitor {

// The recording controller's log lines, in the category "record".
inline const BrevitorKit::Logger& recordLog()
{
    static const BrevitorKit::Logger logger("record");
    return logger;
}

} // namespace Brevitor
