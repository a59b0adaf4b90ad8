// The record reader over any bytes: it gives a payload that holds a crash or a hang, or none, and
// each tree it gives is JSON that the top-frames walk reads, as is each diagnostic's JSON. With
// the first byte odd, the rest is laid over a sound file's header and its checksums are made
// right, so the fuzzer reaches the slots' contents.
#include "FuzzInput.h"

#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticRecords.h"
#include "BrevitorKit/Platform/Diagnostics/RecordFile.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

using namespace BrevitorKit;
using namespace BrevitorKit::DiagnosticRecord;

namespace {

void checkTree(const std::string& tree, const std::string& json)
{
    FUZZ_CHECK(nlohmann::json::accept(tree));
    FUZZ_CHECK(nlohmann::json::accept(json));
    FUZZ_CHECK(UnicodeText::isValidUTF8(json));
    const auto frames = Diagnostics::topFrames(tree, maxFrames);
    const auto stack = nlohmann::json::parse(tree).at("callStacks").at(0).at("callStackRootFrames");
    FUZZ_CHECK(frames.size() <= std::size_t(maxFrames));
    FUZZ_CHECK(frames.empty() == stack.empty());
    for (const auto& line : frames) FUZZ_CHECK(line.find('/') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const bool resealed = (input.byte() & 1) != 0;
    std::string bytes(input.rest());
    if (resealed) {
        auto layout = std::make_unique<Layout>();
        std::memset(layout.get(), 0, sizeof(Layout));
        std::memcpy(reinterpret_cast<char*>(layout.get()) + sizeof(Header), bytes.data(),
            std::min(bytes.size(), sizeof(Layout) - sizeof(Header)));
        Header& header = layout->header;
        std::memcpy(header.magic, magic, sizeof(magic));
        header.version = version;
        header.size = sizeof(Layout);
        header.pid = 1;
        header.crashCount = bytes.size() > 0 ? std::uint8_t(bytes[0]) % 3 : 0;
        header.hangCount = bytes.size() > 1 ? std::uint8_t(bytes[1]) % 6 : 0;
        header.checksum = checksum(header);
        layout->crash.checksum = checksum(layout->crash);
        for (auto& hang : layout->hangs) hang.checksum = checksum(hang);
        bytes.assign(reinterpret_cast<const char*>(layout.get()), sizeof(Layout));
    }
    const auto payload = DiagnosticRecords::decode(bytes);
    if (!payload) return 0;
    FUZZ_CHECK(!payload->crashDiagnostics.empty() || !payload->hangDiagnostics.empty());
    FUZZ_CHECK(payload->crashDiagnostics.size() <= 1 && payload->hangDiagnostics.size() <= std::size_t(hangSlots));
    for (const auto& crash : payload->crashDiagnostics) {
        FUZZ_CHECK(!crash.exceptionType && crash.signal && crash.terminationReason);
        checkTree(crash.callStackTree, crash.json);
    }
    for (const auto& hang : payload->hangDiagnostics) checkTree(hang.callStackTree, hang.json);
    return 0;
}
