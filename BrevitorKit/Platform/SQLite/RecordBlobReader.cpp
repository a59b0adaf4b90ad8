/*
 * Parses five kinds of JSON blob in one forward pass, writing strings and numbers straight into
 * the fields of the result. Each public function makes a Reader over the bytes and hands object or
 * array a callback that reads one value and reports success. A false at any depth ends the whole
 * read, and the function then gives none, as it does for leftover text. Partly filled records are
 * dropped with it, so the steps never undo what they wrote.
 */
#include "BrevitorKit/Platform/SQLite/RecordBlobReader.h"

#include <charconv>
#include <system_error>

namespace BrevitorKit::RecordBlobReader {

namespace {

// A strict JSON reader over the bytes; every step says false rather than guess.
class Reader {
public:
    // Keeps pointers into the caller's bytes, which must outlive the reader.
    explicit Reader(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    // Consumes the character when it comes next.
    bool next(char expected)
    {
        skipSpace();
        if (at_ == end_ || *at_ != expected) return false;
        ++at_;
        return true;
    }

    bool atEnd()
    {
        skipSpace();
        return at_ == end_;
    }

    // Appends the string's text to `out`.
    bool string(std::string& out)
    {
        if (!next('"')) return false;
        // Start of the stretch not yet copied. Plain text is appended in one piece, and an escape
        // flushes the stretch and starts a new one: ab\ncd is copied as ab, the line break, then
        // cd.
        const char* run = at_;
        while (at_ != end_) {
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                out.append(run, at_);
                ++at_;
                return true;
            }
            if (byte == '\\') {
                out.append(run, at_);
                ++at_;
                if (!escape(out)) return false;
                run = at_;
            } else if (byte < 0x20) {
                // JSON wants control characters escaped; a raw one is refused.
                return false;
            } else if (byte < 0x80) {
                ++at_;
            } else {
                const auto length = sequenceLength();
                if (length == 0) return false;
                at_ += length;
            }
        }
        return false;
    }

    // Walks JSON's number grammar first, because from_chars alone would also take forms such as 01
    // or inf. For 01 the walk stops after the 0, and the caller then meets a 1 where a comma or
    // closing bracket must stand.
    bool number(double& out)
    {
        skipSpace();
        const char* start = at_;
        bool negative = false;
        if (at_ != end_ && *at_ == '-') {
            negative = true;
            ++at_;
        }
        if (at_ == end_) return false;
        const bool zero = *at_ == '0';
        if (zero) {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        bool integer = true;
        if (at_ != end_ && *at_ == '.') {
            ++at_;
            if (!digits()) return false;
            integer = false;
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            if (!digits()) return false;
            integer = false;
        }
        // The general decoder reads "-0" as the integer 0, which is +0.
        if (integer && negative && zero) return false;
        // A value out of a double's range, such as 1e999, comes back with an error code and is
        // refused.
        const auto result = std::from_chars(start, at_, out);
        return result.ec == std::errc() && result.ptr == at_;
    }

    bool boolean(bool& out)
    {
        skipSpace();
        // Only the word itself is matched; for truex the x is caught by the caller, which expects
        // a comma or a closing brace.
        if (literal("true")) {
            out = true;
            return true;
        }
        if (literal("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // Calls member(key) at each key, with the reader at its value; false stops the read.
    template <class Member>
    bool object(Member&& member)
    {
        if (!next('{')) return false;
        if (next('}')) return true;
        std::string key;
        // A comma must be followed by another key, so {"a":1,} fails when string meets the brace.
        // The key is a shared buffer, overwritten at the next member.
        do {
            key.clear();
            if (!string(key) || !next(':') || !member(key)) return false;
        } while (next(','));
        return next('}');
    }

    template <class Element>
    bool array(Element&& element)
    {
        if (!next('[')) return false;
        if (next(']')) return true;
        do {
            if (!element()) return false;
        } while (next(','));
        return next(']');
    }

private:
    void skipSpace()
    {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    bool digits()
    {
        const char* start = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
        return at_ != start;
    }

    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // The length of the well-formed UTF-8 sequence at the reader, or 0.
    std::size_t sequenceLength() const
    {
        // Past the end this gives 0, which is no continuation byte, so a cut-off sequence is
        // refused without reading beyond the buffer.
        const auto byte = [this](std::size_t index) {
            return at_ + index < end_ ? static_cast<unsigned char>(at_[index]) : 0u;
        };
        const auto continuation = [](unsigned value, unsigned low = 0x80, unsigned high = 0xBF) {
            return value >= low && value <= high;
        };
        const unsigned lead = byte(0);
        // Leads 0x80 to 0xC1 are stray continuation bytes or overlong forms, and those above 0xF4
        // lie past U+10FFFF; they fall through to the final 0.
        if (lead >= 0xC2 && lead <= 0xDF) return continuation(byte(1)) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            // The second byte is narrowed to shut out overlong forms after 0xE0 and surrogates
            // after 0xED: ED A0 80 would be U+D800, and A0 is above the limit 0x9F.
            const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned high = lead == 0xED ? 0x9F : 0xBF;
            return continuation(byte(1), low, high) && continuation(byte(2)) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            // Likewise 0xF0 needs at least 0x90 to be no overlong form, and 0xF4 at most 0x8F to
            // stay within U+10FFFF.
            const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
            return continuation(byte(1), low, high) && continuation(byte(2)) && continuation(byte(3)) ? 4 : 0;
        }
        return 0;
    }

    // Entered just after the backslash; on success it has appended what the escape stands for as
    // UTF-8 and left the reader behind it.
    bool escape(std::string& out)
    {
        if (at_ == end_) return false;
        const char kind = *at_++;
        switch (kind) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        if (end_ - at_ < 4) return false;
        unsigned code = 0;
        for (int index = 0; index < 4; ++index) {
            const char digit = *at_++;
            // Each digit pushes the earlier ones up four bits: 00e9 ends as 0xE9.
            code <<= 4;
            if (digit >= '0' && digit <= '9') code |= static_cast<unsigned>(digit - '0');
            else if (digit >= 'a' && digit <= 'f') code |= static_cast<unsigned>(digit - 'a' + 10);
            else if (digit >= 'A' && digit <= 'F') code |= static_cast<unsigned>(digit - 'A' + 10);
            else return false;
        }
        // Surrogate pairs are rare enough to leave to the general decoder.
        if (code >= 0xD800 && code <= 0xDFFF) return false;
        // Four hex digits reach 0xFFFF at most, so three bytes are enough. For 0xE9 the two-byte
        // branch gives 0xC0 | 3 and 0x80 | 0x29, which is C3 A9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        return true;
    }

    const char* at_;
    const char* end_;
};

// Marks a key as read; a key read twice is not the plain form.
bool once(unsigned& seen, unsigned bit)
{
    if (seen & bit) return false;
    seen |= bit;
    return true;
}

template <class Value>
std::optional<Value> whole(Reader& reader, bool read, Value&& value)
{
    // Text after the value makes the blob malformed, so success also needs the end of the bytes.
    if (!read || !reader.atEnd()) return std::nullopt;
    return std::optional<Value>(std::move(value));
}

} // namespace

// The outer object has a single key, the kind of source, whose value is an object with that kind's
// fields, as in {"recording":{"source":"x"}}.
std::optional<HistorySource> source(std::string_view bytes)
{
    Reader reader(bytes);
    std::optional<HistorySource> found;
    const bool read = reader.object([&](const std::string& name) {
        if (found) return false;
        unsigned seen = 0;
        if (name == "file") {
            HistorySource::File file;
            const bool ok = reader.object([&](const std::string& key) {
                if (key == "name") return once(seen, 1) && reader.string(file.name);
                if (key == "path") return once(seen, 2) && reader.string(file.path);
                return false;
            });
            // 3 is 1 | 2: both name and path were there.
            if (!ok || seen != 3) return false;
            found = HistorySource{std::move(file)};
        } else if (name == "web") {
            std::string url;
            const bool ok = reader.object([&](const std::string& key) { return key == "_0" && once(seen, 1) && reader.string(url); });
            // An address that is not absolute gives none, which leaves the verdict to the general
            // decoder.
            if (!ok || seen != 1 || !isAbsoluteURL(url)) return false;
            found = HistorySource::web(std::move(url));
        } else if (name == "selection") {
            std::optional<std::string> appName;
            const bool ok = reader.object([&](const std::string& key) {
                return key == "appName" && once(seen, 1) && reader.string(appName.emplace());
            });
            // seen is not checked here: appName is optional, and {"selection":{}} leaves it unset.
            if (!ok) return false;
            found = HistorySource::selection(std::move(appName));
        } else if (name == "pasted") {
            if (!reader.object([](const std::string&) { return false; })) return false;
            found = HistorySource::pasted();
        } else if (name == "recording") {
            std::string source;
            const bool ok = reader.object([&](const std::string& key) {
                return key == "source" && once(seen, 1) && reader.string(source);
            });
            if (!ok || seen != 1) return false;
            found = HistorySource::recording(std::move(source));
        } else {
            return false;
        }
        return true;
    });
    // An outer {} reads without error but sets no source, so this test must come before the
    // dereference below.
    if (!found) return std::nullopt;
    return whole(reader, read, std::move(*found));
}

std::optional<std::vector<AskedQuestion>> questions(std::string_view bytes)
{
    Reader reader(bytes);
    std::vector<AskedQuestion> list;
    std::string id;
    const bool read = reader.array([&] {
        AskedQuestion question;
        double askedAt = 0;
        unsigned seen = 0;
        // string appends, so the shared buffer must be emptied or the second question's id would
        // follow the first's.
        id.clear();
        const bool ok = reader.object([&](const std::string& key) {
            if (key == "id") return once(seen, 1) && reader.string(id);
            if (key == "question") return once(seen, 2) && reader.string(question.question);
            if (key == "answer") return once(seen, 4) && reader.string(question.answer);
            if (key == "askedAt") return once(seen, 8) && reader.number(askedAt);
            return false;
        });
        // 15 is 1 | 2 | 4 | 8: all four keys are required, in any order.
        if (!ok || seen != 15) return false;
        const auto parsed = UUID::parse(id);
        if (!parsed) return false;
        question.id = *parsed;
        question.askedAt = Date(askedAt);
        list.push_back(std::move(question));
        return true;
    });
    return whole(reader, read, std::move(list));
}

std::optional<std::vector<SavedTranslation>> translations(std::string_view bytes)
{
    Reader reader(bytes);
    std::vector<SavedTranslation> list;
    const bool read = reader.array([&] {
        SavedTranslation translation;
        unsigned seen = 0;
        const bool ok = reader.object([&](const std::string& key) {
            if (key == "language") return once(seen, 1) && reader.string(translation.language);
            if (key == "summary") return once(seen, 2) && reader.string(translation.summary.emplace());
            if (key == "transcript") return once(seen, 4) && reader.string(translation.transcript.emplace());
            return false;
        });
        // Only language is required. A summary or transcript whose key is absent stays unset,
        // while an empty string is kept as an empty text, since emplace runs as soon as the key is
        // met.
        if (!ok || !(seen & 1)) return false;
        list.push_back(std::move(translation));
        return true;
    });
    return whole(reader, read, std::move(list));
}

std::optional<std::map<std::string, std::string>> speakerNames(std::string_view bytes)
{
    Reader reader(bytes);
    std::map<std::string, std::string> names;
    const bool read = reader.object([&](const std::string& label) {
        // Labels are free text, so the map itself detects a repeat: try_emplace reports false for
        // a label already placed. The name is then read straight into the map's slot.
        const auto placed = names.try_emplace(label);
        return placed.second && reader.string(placed.first->second);
    });
    return whole(reader, read, std::move(names));
}

std::optional<std::vector<SavedPicture>> pictures(std::string_view bytes)
{
    Reader reader(bytes);
    std::vector<SavedPicture> list;
    const bool read = reader.array([&] {
        SavedPicture picture;
        unsigned seen = 0;
        const bool ok = reader.object([&](const std::string& key) {
            if (key == "time") return once(seen, 1) && reader.number(picture.time);
            if (key == "isText") return once(seen, 2) && reader.boolean(picture.isText);
            if (key == "file") return once(seen, 4) && reader.string(picture.file);
            return false;
        });
        // 7 is 1 | 2 | 4: a picture lacking one of its three keys refuses the whole list.
        if (!ok || seen != 7) return false;
        list.push_back(std::move(picture));
        return true;
    });
    return whole(reader, read, std::move(list));
}

} // namespace BrevitorKit::RecordBlobReader
