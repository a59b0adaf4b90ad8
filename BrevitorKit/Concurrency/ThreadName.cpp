#include "BrevitorKit/Concurrency/ThreadName.h"

#include <string>

#include <pthread.h>

namespace BrevitorKit {

std::string_view threadName(std::string_view name)
{
    if (name.size() <= threadNameLimit) return name;
    auto end = threadNameLimit;
    // Back off continuation bytes, so the cut falls before a sequence's first byte.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

void nameThisThread(std::string_view name)
{
    const std::string cut(threadName(name));
    pthread_setname_np(pthread_self(), cut.c_str());
}

} // namespace BrevitorKit
