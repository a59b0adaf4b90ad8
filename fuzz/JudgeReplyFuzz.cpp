// The judge's reply reading over any bytes: a verdict only with a score from 1 to 5, and
// otherwise judgeReplyUnparseable with the reply's first characters, at most 200 of them,
// well-formed, as the reply begins.
#include "FuzzInput.h"

#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/Judge.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    try {
        const auto verdict = Judge::parse(reply);
        FUZZ_CHECK(verdict.score >= 1 && verdict.score <= 5);
        FUZZ_CHECK(UnicodeText::isValidUTF8(verdict.notes));
        FUZZ_CHECK(reply.find('{') != std::string_view::npos && reply.rfind('}') > reply.find('{'));
    } catch (const EvalError& error) {
        FUZZ_CHECK(error.kind() == EvalError::Kind::judgeReplyUnparseable);
        FUZZ_CHECK(UnicodeText::isValidUTF8(error.text()));
        FUZZ_CHECK(UnicodeText::characterCount(error.text()) <= 200);
        FUZZ_CHECK(UnicodeText::wellFormed(reply).starts_with(error.text()));
        FUZZ_CHECK(error.text().size() == UnicodeText::wellFormed(reply).size()
            || UnicodeText::characterCount(error.text()) == 200);
    }
    return 0;
}
