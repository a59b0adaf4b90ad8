// A saved entry's text as the history engines read it: passages for a question, parts for
// translation and subtitles, whatever the text holds.
#include "FuzzInput.h"

#include "BrevitorKit/History/AskContext.h"
#include "BrevitorKit/History/Subtitles.h"
#include "BrevitorKit/History/TranscriptParts.h"

using namespace BrevitorKit;

// Cuts the input into two numbers, a question and a document, then runs the document through
// passage picking, splitting into parts and subtitles, checking the shape of each result; the
// question's paragraphs also serve as the text merged into each part.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    // Runs from -100 to 65435, so zero and negative budgets are tried too: a two-byte value of 50
    // gives -50.
    const auto budget = std::int64_t(input.twoBytes()) - 100;
    const double duration = double(input.twoBytes()) / 7;
    const std::string question(input.text());
    const std::string document(input.rest());

    for (const auto& line : AskContext::passages(document, question, budget)) {
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
    }
    const auto parts = TranscriptParts::split(document);
    std::size_t paragraphs = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        FUZZ_CHECK(!parts[i].empty());
        paragraphs += parts[i].size();
        FUZZ_CHECK(TranscriptParts::context(std::ptrdiff_t(i), parts).size() <= 3);
        (void)TranscriptParts::merge(parts[i], TranscriptParts::paragraphs(question));
    }
    // Splitting must neither drop nor double a paragraph, so the sizes of the parts add up to the
    // document's count.
    FUZZ_CHECK(paragraphs == TranscriptParts::paragraphs(document).size());
    const auto srt = Subtitles::srt(document, duration);
    FUZZ_CHECK(srt.empty() || (srt.front() == '1' && srt.back() == '\n'));
    return 0;
}
