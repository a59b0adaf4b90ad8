// Looks up the account key on the session bus its environment names and prints it ("key:" and
// the key) or "none". The Secret Service tests run it against their private bus, so that this
// test program's own session bus is never changed.
#include "Brevitor/Platform/SecretService/SecretServiceKeys.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const long timeoutMs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1500;
    const auto key = Brevitor::SecretServiceKeys(std::chrono::milliseconds(timeoutMs)).lookup();
    if (key)
        std::printf("key:%s", key->c_str());
    else
        std::printf("none");
    std::fflush(stdout);
    // The look-up's thread may still be winding down after a time-out.
    std::_Exit(0);
}
