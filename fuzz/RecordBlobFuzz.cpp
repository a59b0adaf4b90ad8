// A history row's JSON blobs as another version or a damaged file may hold them: what the
// direct reader takes, the general decoder reads to the same value; the rest it leaves to it.
#include "FuzzInput.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"
#include "BrevitorKit/Platform/SQLite/RecordBlobReader.h"

using namespace BrevitorKit;
using Json = nlohmann::ordered_json;

namespace {

// Rebuilds an array blob through the general decoder, one item at a time in the blob's order. An
// empty array gives an empty vector, and an item that throws ends the whole list, so no partial
// result is ever compared.
template <class Value, class Decode>
std::vector<Value> list(std::string_view bytes, Decode decode)
{
    const auto json = JSONCoding::parse(bytes, "blob");
    JSONCoding::requireArray(json, "blob");
    std::vector<Value> values;
    for (const auto& item : json) values.push_back(decode(item, "blob"));
    return values;
}

std::map<std::string, std::string> names(std::string_view bytes)
{
    const auto json = JSONCoding::parse(bytes, "blob");
    JSONCoding::requireObject(json, "blob");
    std::map<std::string, std::string> result;
    // The map sorts by key, so the comparison with the direct reader does not depend on the order
    // of keys in the blob.
    for (auto item = json.begin(); item != json.end(); ++item) result[item.key()] = JSONCoding::string(item.value(), "blob");
    return result;
}

// Takes the general decoder as a callable rather than a value, so that it runs only when the
// direct reader gave a result, and inside the try block that catches its refusal.
template <class Value, class General>
void same(const std::optional<Value>& direct, General general)
{
    // An empty result is an accepted outcome: the direct reader may leave a blob alone even if the
    // general decoder could read it.
    if (!direct) return;
    // Never a blob the general decoder refuses.
    bool refused = false;
    try {
        FUZZ_CHECK(general() == *direct);
    } catch (const DecodingError&) {
        // Only a DecodingError counts as a refusal and fails the check below; an exception of
        // another type leaves this function.
        refused = true;
    }
    FUZZ_CHECK(!refused);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The lambda captures bytes by reference, which holds because same calls it before returning.
    same(RecordBlobReader::source(bytes), [&] { return HistoryCoding::decodeSource(JSONCoding::parse(bytes), "blob"); });
    same(RecordBlobReader::questions(bytes), [&] {
        return list<AskedQuestion>(bytes, [](const Json& json, const std::string& where) { return HistoryCoding::decodeQuestion(json, where); });
    });
    same(RecordBlobReader::translations(bytes), [&] {
        return list<SavedTranslation>(bytes, [](const Json& json, const std::string& where) { return HistoryCoding::decodeTranslation(json, where); });
    });
    same(RecordBlobReader::speakerNames(bytes), [&] { return names(bytes); });
    same(RecordBlobReader::pictures(bytes), [&] {
        return list<SavedPicture>(bytes, [](const Json& json, const std::string& where) { return HistoryCoding::decodePicture(json, where); });
    });
    return 0;
}
