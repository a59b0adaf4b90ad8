// Pasted transcripts and clock times: every parse is a transcript of timed segments or none.
#include "FuzzInput.h"

#include "BrevitorKit/Input/PastedTranscript.h"
#include "BrevitorKit/Summary/ChapterTimestamps.h"

#include <cmath>

using namespace BrevitorKit;

// The whole input goes unsplit to each parser in turn, so the same bytes are tried as a
// transcript, as one clock time and as chapter times.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto transcript = PastedTranscript::parse(text)) {
        FUZZ_CHECK(!transcript->segments.empty());
        for (const auto& segment : transcript->segments) {
            // The next check alone would let an infinite end through, since infinity is not less
            // than any start.
            FUZZ_CHECK(std::isfinite(segment.start) && std::isfinite(segment.end));
            FUZZ_CHECK(segment.end >= segment.start);
        }
    }
    if (const auto seconds = PastedTranscript::seconds(text)) FUZZ_CHECK(std::isfinite(*seconds) && *seconds >= 0);
    for (const double time : ChapterTimestamps::seconds(text)) FUZZ_CHECK(std::isfinite(time) && time >= 0);
    // One input serves as both arguments: 5 bytes give the first 2 and the last 3. The cut ignores
    // character boundaries, so either half may hold part of a UTF-8 character.
    const auto half = text.size() / 2;
    for (const auto& stamp : ChapterTimestamps::unknown(text.substr(0, half), text.substr(half)))
        FUZZ_CHECK(!stamp.empty());
    return 0;
}
