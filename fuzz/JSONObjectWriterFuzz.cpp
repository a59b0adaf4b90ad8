// Request bodies: what the writer makes always parses, and well-formed texts come back as they went in.
#include "FuzzInput.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Server/JSONObjectWriter.h"

#include <nlohmann/json.hpp>

#include <vector>

using namespace BrevitorKit;

// Writes an object of texts, a number, a flag and a list, parses it back and compares; the parse
// and the number must hold for any bytes, the texts only when they are valid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    // Reaches 65535 * 100003 = 6553696605 on either side of zero, past what 32 bits hold.
    const auto number = std::int64_t(input.twoBytes()) * (input.byte() & 1 ? -1 : 1) * 100003;
    const std::string key(input.text()), value(input.text());
    std::vector<std::string> list;
    while (!input.rest().empty() && list.size() < 8) list.emplace_back(input.text());

    JSONObjectWriter writer;
    writer.string("k", key).string("v", value).integer("n", number).boolean("b", number > 0).strings("l", list);
    // A key equal to a fixed one would write that member twice, and a text under "n" could hide
    // the number.
    const bool ownKey = key != "k" && key != "v" && key != "n" && key != "b" && key != "l";
    if (ownKey) writer.string(key, value);
    // With exceptions off, a failed parse gives a discarded value, which is no object and so trips
    // the next check.
    const auto parsed = nlohmann::json::parse(writer.finish(), nullptr, false);
    FUZZ_CHECK(parsed.is_object());
    FUZZ_CHECK(parsed["n"] == number);
    if (UnicodeText::isValidUTF8(key) && UnicodeText::isValidUTF8(value)) {
        FUZZ_CHECK(parsed["k"] == key);
        FUZZ_CHECK(parsed["v"] == value);
        if (ownKey) FUZZ_CHECK(parsed[key] == value);
    }
    bool listWellFormed = true;
    for (const auto& item : list) listWellFormed = listWellFormed && UnicodeText::isValidUTF8(item);
    if (listWellFormed) FUZZ_CHECK(parsed["l"] == list);
    return 0;
}
