// The normal form of media evaluation texts over any bytes: letters, marks, numbers, "$" and "."
// in words joined by single spaces, with no space at either end; and a text always holds itself
// as an answer unless that answer normalises to nothing.
#include "FuzzInput.h"

#include "BrevitorKit/Eval/MediaEvalScoring.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto normal = MediaEvalScoring::normalize(text);
    FUZZ_CHECK(UnicodeText::isValidUTF8(normal));
    FUZZ_CHECK(!normal.starts_with(' ') && !normal.ends_with(' '));
    FUZZ_CHECK(normal.find("  ") == std::string::npos);
    for (std::size_t position = 0; position < normal.size();) {
        const char32_t scalar = UnicodeText::nextScalar(normal, position);
        FUZZ_CHECK(scalar == U' ' || scalar == U'$' || scalar == U'.' || UnicodeText::isAlphanumeric(scalar));
    }

    const MediaEvalQuestion question {MediaEvalQuestion::Kind::sound, "", {std::string(text)}};
    FUZZ_CHECK(MediaEvalScoring::answers(question, text) == !normal.empty());
    return 0;
}
