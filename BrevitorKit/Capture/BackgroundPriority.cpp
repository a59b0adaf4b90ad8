#include "BrevitorKit/Capture/BackgroundPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace BrevitorKit {

void lowerThreadPriority()
{
    // On Linux the nice value belongs to the thread named by its id, not to the process.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0 || current >= 10) return;
    ::setpriority(PRIO_PROCESS, thread, 10);
}

} // namespace BrevitorKit
