#pragma once

#include <memory>
#include <string>

namespace Brevitor {

// One hold that keeps the computer from going to sleep. Destroying it lets the computer sleep
// again.
class AwakeHold {
public:
    virtual ~AwakeHold() = default;
    // Whether the system holds it now: false until the system has agreed, and for good when it
    // refused or could not be asked.
    virtual bool isHeld() const = 0;
};

// The service that keeps the computer awake while work runs. GUI thread only.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // Asks for a hold and returns at once; it never fails: a hold the system refuses holds
    // nothing.
    virtual std::unique_ptr<AwakeHold> begin(const std::string& reason) = 0;
};

} // namespace Brevitor
