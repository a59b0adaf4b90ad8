/*
 * Writes a document whose strings are not valid UTF-8 and reads it back. By default nlohmann's
 * dump throws on such bytes; serialized puts U+FFFD in their place.
 */
#include "BrevitorKit/Common/JSONCoding.h"

#include "BrevitorKit/Input/Transcript.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

namespace {

TEST(JSONCoding, IllFormedTextStillSavesWithReplacementCharacters)
{
    // Text from somewhere that skipped the well-formed step at its entry.
    const Transcript transcript{{{0, 1, "caf\xe9 au lait", "spk\xff"}}, "fr", 1};
    // ordered_json keeps the order in which keys were added, on which the exact text compared
    // below depends.
    const nlohmann::ordered_json document = transcript;
    std::string stored;
    ASSERT_NO_THROW(stored = JSONCoding::serialized(document));
    EXPECT_EQ(stored,
        R"({"segments":[{"start":0.0,"end":1.0,"text":"caf)" "\uFFFD" R"( au lait","speaker":"spk)" "\uFFFD"
        R"("}],"language":"fr","duration":1.0})");
    // The replacement is lasting: reading gives U+FFFD, not the original byte.
    const auto read = nlohmann::json::parse(stored).get<Transcript>();
    EXPECT_EQ(read.segments.front().text, "caf\uFFFD au lait");

    EXPECT_EQ(JSONCoding::serialized(nlohmann::ordered_json{{"b", 1}, {"a", "ok"}}), R"({"b":1,"a":"ok"})");
}

} // namespace
