// The media evaluation manifest over any bytes: it decodes, or fails with a DecodingError at a
// key path of the manifest, never otherwise; a manifest written back decodes to the same
// manifest, and each clip's questions tally to no more answered than asked.
#include "FuzzInput.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Eval/MediaEvalManifest.h"
#include "BrevitorKit/Eval/MediaEvalScoring.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto manifest = MediaEvalManifest::decode(bytes);
        const nlohmann::json written = manifest;
        FUZZ_CHECK(MediaEvalManifest::decode(written.dump()) == manifest);

        for (const auto& clip : manifest.clips) {
            std::int64_t asked = 0;
            for (const auto& [kind, tally] : MediaEvalScoring::tally(clip.questions, clip.category)) {
                FUZZ_CHECK(tally.answered >= 0 && tally.answered <= tally.asked && tally.asked > 0);
                FUZZ_CHECK(*tally.percent() >= 0 && *tally.percent() <= 100);
                asked += tally.asked;
            }
            FUZZ_CHECK(asked == std::int64_t(clip.questions.size()));
        }
    } catch (const DecodingError& error) {
        FUZZ_CHECK(error.codingPath().empty() || error.codingPath().starts_with("clips"));
    }
    return 0;
}
