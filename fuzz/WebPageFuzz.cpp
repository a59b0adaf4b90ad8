// Web pages and pasted text as the input loader cleans them: any bytes end in a readable
// document or the loader's typed input error.
#include "FuzzInput.h"

#include "BrevitorKit/Input/HTMLText.h"
#include "BrevitorKit/Input/InputCleaner.h"
#include "BrevitorKit/Input/InputError.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const auto kind = allInputKinds[input.byte() % allInputKinds.size()];
    const std::string_view text = input.rest();
    try {
        (void)HTMLText::readable(text, std::nullopt);
    } catch (const InputError&) {
    }
    if (kind == InputKind::pdf || kind == InputKind::media) return 0;
    try {
        const auto document = InputCleaner::clean(text, kind);
        (void)document.textFor(SummaryStyle::brief);
    } catch (const InputError&) {
    }
    return 0;
}
