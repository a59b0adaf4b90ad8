// The price file over any bytes: it decodes, or fails with a DecodingError at a key path of the
// file, never otherwise; a table written back decodes to the same table, and pricing any calls
// gives a double (finite or not) without undefined behaviour.
#include "FuzzInput.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Eval/PriceTable.h"

#include <limits>
#include <vector>

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto table = PriceTable::decode(bytes);
        const nlohmann::json written = table;
        FUZZ_CHECK(PriceTable::decode(written.dump()) == table);

        constexpr auto largest = std::numeric_limits<std::int64_t>::max();
        for (const auto& [name, price] : table.models) {
            const auto threshold = price.longContext ? price.longContext->thresholdInputTokens : 0;
            const std::vector<CallUsage> usages
                = {{threshold, 1}, {threshold == largest ? threshold : threshold + 1, 0}, {largest, largest}, {0, 0}};
            const auto cost = table.cost(name, usages);
            FUZZ_CHECK(cost.has_value());
            FUZZ_CHECK(table.cost(name, {}) == 0.0);
            FUZZ_CHECK(table.cost(name, {{1, std::nullopt}}) == std::nullopt);
        }
        // A name that is not UTF-8 can't be in a JSON file.
        FUZZ_CHECK(table.cost("\xFF", {}) == std::nullopt);
    } catch (const DecodingError& error) {
        const auto& path = error.codingPath();
        FUZZ_CHECK(path.empty() || path == "updated" || path.starts_with("models"));
    }
    return 0;
}
