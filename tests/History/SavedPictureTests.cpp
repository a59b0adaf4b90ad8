/*
 * Round-trips a picture record through JSON and checks that malformed records are refused with
 * DecodingError.
 */
#include "BrevitorKit/History/SavedPicture.h"

#include "BrevitorKit/Common/DecodingError.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using nlohmann::ordered_json;

namespace {

TEST(SavedPicture, IsStoredUnderItsThreeKeysInOrderAndReadsBack)
{
    const SavedPicture picture{75.5, true, "00075.50.jpg"};
    const ordered_json stored = picture;
    // The text comparison pins the key order, which ordered_json keeps as inserted.
    EXPECT_EQ(stored.dump(), R"({"time":75.5,"isText":true,"file":"00075.50.jpg"})");
    EXPECT_EQ(stored.get<SavedPicture>(), picture);
    // Plain json sorts its keys, so "file" comes first here and reading must go by name, not by
    // position.
    EXPECT_EQ(nlohmann::json::parse(stored.dump()).get<SavedPicture>(), picture);
}

TEST(SavedPicture, ARecordLackingAKeyOrOfTheWrongTypeFails)
{
    // The records lack one key at a time, then hold one wrong type at a time, then are no object.
    const std::vector<std::string> records = {
        R"({"time":1,"file":"a.jpg"})",
        R"({"isText":false,"file":"a.jpg"})",
        R"({"time":1,"isText":false})",
        R"({"time":"1","isText":false,"file":"a.jpg"})",
        R"({"time":1,"isText":0,"file":"a.jpg"})",
        R"({"time":1,"isText":false,"file":7})",
        R"({"time":null,"isText":false,"file":"a.jpg"})",
        R"(["time",1])",
        R"("a.jpg")",
    };
    for (const auto& record : records)
        EXPECT_THROW(ordered_json::parse(record).get<SavedPicture>(), DecodingError) << record;
}

} // namespace
