// A saved transcript read back as rows: every time is finite and not negative, and the texts are
// pieces of the input, in the input's order.
#include "FuzzInput.h"

#include "Brevitor/Record/SavedTranscript.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t from = 0;
    for (const auto& row : Brevitor::SavedTranscript::rows(text)) {
        FUZZ_CHECK(std::isfinite(row.time) && row.time >= 0);
        const auto at = text.find(row.text, from);
        FUZZ_CHECK(at != std::string_view::npos);
        from = at + row.text.size();
    }
    return 0;
}
