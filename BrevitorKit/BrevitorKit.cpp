/*
 * Holds the build's version and assembles the user-agent once, on first use.
 */
#include "BrevitorKit/BrevitorKit.h"

namespace BrevitorKit {

const std::string_view version = BREVITOR_KIT_VERSION;

const std::string& userAgent()
{
    static const std::string agent = "BrevitorKit/" + std::string(version);
    return agent;
}

} // namespace BrevitorKit
