// What a script run wrote, read as its answer: the output less one line feed, or an error number
// that is 0 or the integer in the parentheses that end the error output.
#include "FuzzInput.h"

#include "BrevitorKit/Capture/ScriptAnswer.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <string>

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const int status = std::int8_t(input.byte());
    const auto output = input.text();
    const auto error = input.rest();

    const auto answer = ScriptAnswer::ofRun(status, output, error);
    if (status == 0) {
        FUZZ_CHECK(answer.kind == ScriptAnswer::Kind::text && answer.errorNumber == 0);
        FUZZ_CHECK(UnicodeText::isValidUTF8(answer.text));
        auto expected = UnicodeText::wellFormed(output);
        if (expected.ends_with('\n')) expected.pop_back();
        FUZZ_CHECK(answer.text == expected);
        return 0;
    }
    FUZZ_CHECK(answer.kind == ScriptAnswer::Kind::failed && answer.text.empty());
    if (answer.errorNumber != 0) {
        const auto readable = UnicodeText::wellFormed(error);
        const auto trimmed = UnicodeText::trimmed(readable);
        FUZZ_CHECK(trimmed.ends_with(')'));
        // Leading zeros aside, the last parentheses hold exactly that number.
        const auto open = trimmed.rfind('(');
        FUZZ_CHECK(open != std::string_view::npos);
        std::string digits(trimmed.substr(open + 1, trimmed.size() - open - 2));
        const bool negative = digits.starts_with('-');
        if (negative) digits.erase(0, 1);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        FUZZ_CHECK((negative ? "-" : "") + digits == std::to_string(answer.errorNumber));
    }
    return 0;
}
