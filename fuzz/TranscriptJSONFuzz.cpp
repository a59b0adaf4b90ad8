// The transcript's stored form: decoding ends in a transcript or a typed error, and a decoded
// transcript encodes without throwing and decodes back to the same value.
#include "FuzzInput.h"

#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Input/TranscriptDecodingError.h"

using namespace BrevitorKit;
using nlohmann::ordered_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed = ordered_json::parse(data, data + size, nullptr, false);
    if (parsed.is_discarded()) return 0;
    Transcript transcript;
    try {
        transcript = parsed.get<Transcript>();
    } catch (const TranscriptDecodingError&) {
        return 0;
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    const ordered_json encoded = transcript;
    const auto text = encoded.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    const auto again = ordered_json::parse(text).get<Transcript>();
    FUZZ_CHECK(again == transcript);
    return 0;
}
