/*
 * Compiles a de_DE locale into a temporary folder, points LOCPATH there so that setlocale finds
 * it, and on destruction restores the earlier locale.
 */
#include "support/GermanLocale.h"

#include "support/ChildProcess.h"

#include <cstdlib>

namespace BrevitorKit::Testing {

// The earlier name is copied, since later setlocale calls may overwrite it.
GermanLocale::GermanLocale(int category)
    : category_(category)
    , before_(std::setlocale(category, nullptr))
{
    if (runProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", (folder_ / "de_DE.UTF-8").string()}) != 0) return;
    setenv("LOCPATH", folder_.path().c_str(), 1);
    set_ = std::setlocale(category, "de_DE.UTF-8") != nullptr;
    if (!set_) unsetenv("LOCPATH");
}

GermanLocale::~GermanLocale()
{
    if (!set_) return;
    std::setlocale(category_, before_.c_str());
    unsetenv("LOCPATH");
}

} // namespace BrevitorKit::Testing
