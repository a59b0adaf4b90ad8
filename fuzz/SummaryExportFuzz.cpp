// The Markdown of any title, meta line, summary and pictures starts with "# "; a file name
// never holds "/" or NUL and always ends with "." and its extension.
#include "FuzzInput.h"

#include "Brevitor/History/SummaryExport.h"

#include <array>
#include <cstring>

using namespace Brevitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    static constexpr std::array<std::string_view, 3> extensions = {"md", "txt", "srt"};
    const auto extension = extensions[input.byte() % extensions.size()];
    // Gives 0 to 7 pictures, so the case without pictures is covered too.
    const std::size_t pictureCount = input.byte() % 8;
    std::vector<SummaryExport::Picture> pictures;
    for (std::size_t index = 0; index < pictureCount; ++index) {
        double time = 0;
        // Fills the upper 32 bits of a double: the sign, the exponent and the top 20 bits of the
        // fraction; the lower 32 stay zero. Four input bytes thus reach special values: 0x3FF0
        // then 0 is 1.0, 0x7FF0 then 0 is infinity, and 0x7FF8 then 0 is NaN.
        const auto bits = std::uint64_t(input.twoBytes()) << 48 | std::uint64_t(input.twoBytes()) << 32;
        std::memcpy(&time, &bits, sizeof time);
        pictures.push_back({time, std::string(input.text())});
    }
    const std::string title(input.text());
    const std::string suffix(input.text());
    const std::string meta(input.text());
    // Read last, because it takes all that the earlier reads left.
    const std::string_view summary = input.rest();

    const std::string name = SummaryExport::fileName(title, suffix, extension);
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(name.find('\0') == std::string::npos);
    // Something must stand before the dot, even for an empty title and suffix: with "md" the name
    // needs at least 4 bytes.
    FUZZ_CHECK(name.size() > extension.size() + 1);
    FUZZ_CHECK(name.ends_with("." + std::string(extension)));

    const std::string markdown = SummaryExport::markdown(title, meta, summary, pictures);
    FUZZ_CHECK(markdown.starts_with("# "));
    const std::string text = SummaryExport::plainText(title, meta, summary);
    // Holds for empty texts as well, so the plain text is never empty.
    FUZZ_CHECK(text.ends_with('\n'));
    return 0;
}
