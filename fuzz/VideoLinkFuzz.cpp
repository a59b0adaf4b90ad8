// Video links: the identifier read from an address gives a watch address with that identifier.
#include "FuzzInput.h"

#include "BrevitorKit/Input/YouTubeLink.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto id = YouTubeLink::videoID(text)) {
        FUZZ_CHECK(!id->empty());
        FUZZ_CHECK(YouTubeLink::videoID(YouTubeLink::watchURL(*id)) == id);
    }
    return 0;
}
