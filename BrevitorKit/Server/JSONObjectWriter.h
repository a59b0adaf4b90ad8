#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// Writes one flat JSON object of texts, integers, flags and lists of texts, straight into a
// string. Request bodies carry whole transcripts, so texts are escaped in one pass without an
// intermediate document. Ill-formed UTF-8 is written as U+FFFD.
class JSONObjectWriter {
public:
    JSONObjectWriter& string(std::string_view key, std::string_view value);
    JSONObjectWriter& integer(std::string_view key, std::int64_t value);
    JSONObjectWriter& boolean(std::string_view key, bool value);
    JSONObjectWriter& strings(std::string_view key, const std::vector<std::string>& values);

    // The object's text; the writer is empty afterwards.
    std::string finish();

    // Appends the text as a quoted JSON string.
    static void appendQuoted(std::string& out, std::string_view text);

private:
    void key(std::string_view key);

    std::string text_ = "{";
};

} // namespace BrevitorKit
