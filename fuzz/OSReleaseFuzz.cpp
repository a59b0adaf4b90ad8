// The os-release reader over any bytes: keys are always names, no value spans a line, and the
// system's version text is never empty and always well-formed UTF-8.
#include "FuzzInput.h"

#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Diagnostics/OSRelease.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto values = OSRelease::parse(text);
    for (const auto& [key, value] : values) {
        FUZZ_CHECK(!key.empty() && !(key[0] >= '0' && key[0] <= '9'));
        for (const char c : key)
            FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
        FUZZ_CHECK(value.find('\n') == std::string::npos);
        FUZZ_CHECK(value.size() <= text.size());
    }
    const auto version = Diagnostics::osVersion(values);
    FUZZ_CHECK(!version.empty());
    FUZZ_CHECK(UnicodeText::isValidUTF8(version));
    return 0;
}
