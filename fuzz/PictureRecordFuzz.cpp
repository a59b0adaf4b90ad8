// Kept-picture records read back from the history: each decodes or fails with DecodingError,
// what decodes writes back to the same record, and no stored name leads out of its entry's
// folder.
#include "FuzzInput.h"

#include "BrevitorKit/Capture/PictureStore.h"
#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/EncodingError.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (parsed.is_discarded()) return 0;
    SavedPicture picture;
    try {
        picture = parsed.get<SavedPicture>();
    } catch (const DecodingError&) {
        return 0;
    }
    try {
        const nlohmann::ordered_json written = picture;
        const auto again = nlohmann::ordered_json::parse(written.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (picture.file == again.at("file").get<std::string>()) FUZZ_CHECK(again.get<SavedPicture>() == picture);
    } catch (const EncodingError&) {
    }

    const PictureStore store("/store");
    const UUID entry;
    if (const auto location = store.url(picture, entry)) {
        FUZZ_CHECK(location->parent_path() == store.folder(entry));
        FUZZ_CHECK(location->filename() == picture.file);
    }
    return 0;
}
