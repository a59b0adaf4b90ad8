/*
 * Copies the value out of getenv at once, since a later change to the environment may invalidate
 * the pointer; a variable set to nothing gives an empty string, not none.
 */
#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <cstdlib>

namespace BrevitorKit {

std::optional<std::string> processEnvironment(const std::string& name)
{
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
}

} // namespace BrevitorKit
