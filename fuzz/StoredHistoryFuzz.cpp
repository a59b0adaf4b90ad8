// History records and recovery journals written by another version: each decodes or fails with
// DecodingError, and what decodes writes back to the same value. Minutes the server wrote and
// speaker names are read the same way: a result, never a fault.
#include "FuzzInput.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/EncodingError.h"
#include "BrevitorKit/Input/TranscriptDecodingError.h"
#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/History/MeetingMinutes.h"
#include "BrevitorKit/History/RecoveredRecording.h"
#include "BrevitorKit/History/SpeakerNames.h"

using namespace BrevitorKit;
using nlohmann::ordered_json;

namespace {

template <typename Record> void roundTrip(const ordered_json& parsed)
{
    Record record;
    try {
        record = parsed.get<Record>();
    } catch (const DecodingError&) {
        return;
    } catch (const TranscriptDecodingError&) {
        return;
    }
    ordered_json written;
    try {
        written = record;
    } catch (const EncodingError&) {
        return;
    }
    const auto text = written.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    FUZZ_CHECK(ordered_json::parse(text).get<Record>() == record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = ordered_json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) {
        roundTrip<HistoryEntry>(parsed);
        roundTrip<RecoveredRecording>(parsed);
    }
    (void)MeetingMinutes::parse(text);
    const auto half = text.size() / 2;
    (void)SpeakerNames::apply({{std::string(text.substr(0, half % 16)), std::string(text.substr(half % 16, 8))}},
        text.substr(half));
    return 0;
}
