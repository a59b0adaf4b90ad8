#include "BrevitorKit/Diagnostics/CompactJSON.h"

#include "BrevitorKit/Server/JSONObjectWriter.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

namespace BrevitorKit::CompactJSON {

namespace {

using json = nlohmann::json;

// Writes each event as it is read. The parser keeps its own nesting in a list, never on the
// call stack, and so does this writer.
class Writer final : public nlohmann::json_sax<json> {
public:
    explicit Writer(std::size_t maxDepth)
        : maxDepth_(maxDepth)
    {
    }

    std::string take() { return std::move(out_); }

    bool null() override { return word("null"); }
    bool boolean(bool value) override { return word(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return integer(value); }
    // The lexeme as it came: the parser has checked it is a JSON number.
    bool number_float(number_float_t, const string_t& text) override { return word(text); }
    bool string(string_t& value) override
    {
        separate();
        JSONObjectWriter::appendQuoted(out_, value);
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open('{'); }
    bool key(string_t& name) override
    {
        separate();
        JSONObjectWriter::appendQuoted(out_, name);
        out_ += ':';
        afterKey_ = true;
        return true;
    }
    bool end_object() override { return close('}'); }
    bool start_array(std::size_t) override { return open('['); }
    bool end_array() override { return close(']'); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A comma before every member and element but the first of its container.
    void separate()
    {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!hasMembers_.empty()) {
            if (hasMembers_.back()) out_ += ',';
            hasMembers_.back() = true;
        }
    }

    bool word(std::string_view text)
    {
        separate();
        out_ += text;
        return true;
    }

    template <typename Integer> bool integer(Integer value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return word(std::string_view(digits, std::size_t(end - digits)));
    }

    bool open(char bracket)
    {
        if (hasMembers_.size() >= maxDepth_) return false;
        separate();
        out_ += bracket;
        hasMembers_.push_back(false);
        return true;
    }

    bool close(char bracket)
    {
        out_ += bracket;
        hasMembers_.pop_back();
        return true;
    }

    const std::size_t maxDepth_;
    std::string out_;
    // One entry per open container: whether it has a member or element yet.
    std::vector<bool> hasMembers_;
    bool afterKey_ = false;
};

} // namespace

std::optional<std::string> rewrite(std::string_view text, std::size_t maxDepth)
{
    // The parser takes a NUL byte for the end of the text; JSON has none outside a string's escapes.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    Writer writer(maxDepth);
    if (!json::sax_parse(text, &writer)) return std::nullopt;
    return writer.take();
}

} // namespace BrevitorKit::CompactJSON
