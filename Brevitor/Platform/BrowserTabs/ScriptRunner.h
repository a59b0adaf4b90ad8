#pragma once

#include "BrevitorKit/Capture/BrowserTabs.h"
#include "BrevitorKit/Capture/ScriptAnswer.h"

#include <stop_token>
#include <string>

namespace Brevitor {

// What browser tab access needs of a system that can script a browser: whether the user lets the
// application control the browser, and one run of a script. Both block, so they run off the GUI
// thread. Linux has no such runner, and the application ships none; tests give a fake.
//
// A runner must read the child's standard output and standard error together (one pipe read to
// its end before the other can block for ever once the other fills), bound the run with a
// time-out and the stop token, and end a child that overruns. ScriptAnswer::ofRun turns what the
// run wrote into the answer.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;

    // With ask, the user may be asked when no answer is stored yet; any doubt counts as no.
    virtual bool allowed(const BrevitorKit::BrowserTabs::Browser& browser, bool ask, std::stop_token token) = 0;
    virtual BrevitorKit::ScriptAnswer run(const std::string& script, std::stop_token token) = 0;
};

} // namespace Brevitor
