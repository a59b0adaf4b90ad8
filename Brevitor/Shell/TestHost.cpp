/*
 * Checks an environment for a marker variable; a function-local static holds the process-wide
 * answer, so later changes go unseen.
 */
#include "Brevitor/Shell/TestHost.h"

#include <string>

namespace Brevitor::TestHost {

bool isRunning()
{
    static const bool running = isRunning(BrevitorKit::processEnvironment);
    return running;
}

bool isRunning(const BrevitorKit::EnvironmentLookup& environment)
{
    return environment(std::string(variable)).has_value();
}

} // namespace Brevitor::TestHost
