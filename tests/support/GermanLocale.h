#pragma once

#include "support/TemporaryFolder.h"

#include <clocale>
#include <string>

namespace BrevitorKit::Testing {

// A German locale compiled for this process with localedef, whose decimal mark is a comma, set
// for `category` while the object lives and the earlier one restored after. Tests of texts that
// must keep the C locale's full stop under the user's locale run inside one; `isSet()` is false
// where localedef cannot build it, and such a test skips.
class GermanLocale {
public:
    explicit GermanLocale(int category = LC_NUMERIC);
    ~GermanLocale();
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool isSet() const { return set_; }

private:
    TemporaryFolder folder_;
    int category_;
    std::string before_;
    bool set_ = false;
};

} // namespace BrevitorKit::Testing
