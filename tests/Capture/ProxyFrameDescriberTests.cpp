#include "BrevitorKit/Capture/ProxyFrameDescriber.h"

#include "BrevitorKit/Common/Base64.h"
#include "BrevitorKit/Common/EncodingError.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/RecordingTransport.h"
#include "support/ServerStandInFixture.h"
#include "support/LLMFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using nlohmann::json;

namespace {

const std::vector<std::uint8_t> jpegA = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFB, 0xFF, 0xD9};
const std::vector<std::uint8_t> jpegB = {0xFF, 0xD8, 0x3F, 0xFE, 0xFF, 0xD9};

// The times are out of order and match none of the frames sent, so sorting or matching them would
// be noticed. The extra key has to be ignored by the reader.
const json twoDescriptions = {{"descriptions", {{{"time", 12.5}, {"text", "A slide about tides."}},
                                                   {{"time", 3}, {"text", "Code in an editor."}}}},
    {"model", "ignored"}};

class ProxyFrameDescriberTest : public ServerStandInTest {
protected:
    // The reply has to be scripted before the request goes out. Each call makes a new describer,
    // so nothing but the server and the transport carries over between calls.
    std::vector<FrameDescription> describe(StandInReply reply, const std::vector<FrameToDescribe>& frames = {{1, jpegA, ""}},
        const std::string& context = "")
    {
        server.script("POST", "/v1/describe", std::move(reply));
        return ProxyFrameDescriber(server.baseURL(), "key-7", transport).describe(frames, context, {});
    }

    // The reply is moved out when the lambda runs, so it can run only once.
    LLMError failure(StandInReply reply)
    {
        return failureOf([&] { describe(std::move(reply)); });
    }

    std::shared_ptr<RecordingTransport> transport =
        std::make_shared<RecordingTransport>(std::make_shared<CurlTransport>());
};

TEST_F(ProxyFrameDescriberTest, PostsTheFramesAndContextWithTheKeyAndReadsTheDescriptionsUnchanged)
{
    const std::vector<FrameToDescribe> frames = {
        {7.25, jpegA, "Tides\nhigh / low \"water\""},
        {3725, jpegB, ""},
    };
    const auto descriptions = describe(StandInReply::json(200, twoDescriptions), frames, "[0:05] Speaker 1: Hello");

    EXPECT_EQ(descriptions, (std::vector<FrameDescription>{{12.5, "A slide about tides."}, {3, "Code in an editor."}}))
        << "taken as they come, neither sorted nor matched to the frames";

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/describe");
    // Numbers are compared by value, so it makes no difference whether 3725 is written with a
    // decimal point.
    const json expected = {
        {"frames", {{{"time", 7.25}, {"image", Base64::encoded(jpegA)}, {"text", "Tides\nhigh / low \"water\""}},
                       {{"time", 3725}, {"image", Base64::encoded(jpegB)}}}},
        {"context", "[0:05] Speaker 1: Hello"},
    };
    EXPECT_EQ(requests[0].json(), expected) << "an empty text is left out, never null";
    // An ordered_json keeps the keys in the order of the body, whereas plain json would sort them
    // and the text comparison would fail.
    std::string compact = nlohmann::ordered_json::parse(requests[0].body).dump();
    // After the insertion the slash has moved to at + 1, so the search goes on from at + 2.
    // Starting one earlier would find the same slash for ever.
    for (std::size_t at = compact.find('/'); at != std::string::npos; at = compact.find('/', at + 2))
        compact.insert(at, 1, '\\');
    EXPECT_EQ(requests[0].body, compact) << "compact, with slashes escaped";
    EXPECT_EQ(requests[0].header("authorization"), "Bearer key-7");

    // The full header list is compared on this side, since an HTTP client adds headers of its own,
    // such as Host, before the server sees them.
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].timeoutSeconds, 120);
    EXPECT_EQ(sent[0].headers, (HTTPHeaders{{"authorization", "Bearer key-7"}, {"content-type", "application/json"}}));
}

TEST_F(ProxyFrameDescriberTest, AnEmptyContextAndAnEmptyBatchLeaveOnlyTheFrames)
{
    describe(StandInReply::json(200, {{"descriptions", json::array()}}), {}, "");
    // The frames key stays even when its list is empty, while an empty context loses its key. An
    // empty batch is still sent.
    EXPECT_EQ(server.requests().at(0).json(), (json{{"frames", json::array()}}));
}

TEST_F(ProxyFrameDescriberTest, TextThatIsNotUTF8IsSentReplacedAndNumbersReadBack)
{
    // A third has no exact decimal form, so the equality below holds only if enough digits are
    // written to read back the same double.
    const double third = 1.0 / 3;
    describe(StandInReply::json(200, {{"descriptions", json::array()}}), {{third, jpegA, "caf\xC3"}}, "x\xFFy");
    const json body = server.requests().at(0).json();
    EXPECT_EQ(body["frames"][0]["time"].get<double>(), third);
    // C3 opens a two-byte character that never ends, and FF can't occur in UTF-8. Each becomes
    // U+FFFD, which is EF BF BD in bytes.
    EXPECT_EQ(body["frames"][0]["text"], "caf\xEF\xBF\xBD");
    EXPECT_EQ(body["context"], "x\xEF\xBF\xBDy");
}

TEST(ProxyFrameDescriber, SlashesInsideStringsAreEscapedInTheBody)
{
    // jpegB is "/9g//v/Z" in Base64; the text has a slash after a backslash.
    const std::string body = ProxyFrameDescriber::body({{2.5, jpegB, "a/b\\/c"}}, "[0:05] either/or");
    // In the text, the backslash is doubled and the slash after it gets a backslash of its own,
    // which makes three in a row. The comparison is by characters, so it also fixes the order of
    // the keys.
    EXPECT_EQ(
        body, R"({"frames":[{"time":2.5,"image":"\/9g\/\/v\/Z","text":"a\/b\\\/c"}],"context":"[0:05] either\/or"})");
    const json read = json::parse(body);
    EXPECT_EQ(read["frames"][0]["image"], Base64::encoded(jpegB));
    EXPECT_EQ(read["frames"][0]["text"], "a/b\\/c");
    EXPECT_EQ(read["context"], "[0:05] either/or");

    // A picture with slashes all through its Base64 reads back whole.
    std::vector<std::uint8_t> every(3000);
    // 0xFC turns on the top six bits. Where such a byte opens a group of three, as at 0, 15 and
    // 30, the first Base64 digit is 63, which is written as a slash.
    for (std::size_t i = 0; i < every.size(); ++i)
        every[i] = static_cast<std::uint8_t>((i * 7 % 256) | (i % 5 == 0 ? 0xFC : 0));
    const std::string large = ProxyFrameDescriber::body({{1, every, "//"}}, "/");
    EXPECT_EQ(json::parse(large)["frames"][0]["image"], Base64::encoded(every));
    // Looking at the character before is in range, because the body opens with a brace and no
    // slash can stand at position 0.
    for (std::size_t at = large.find('/'); at != std::string::npos; at = large.find('/', at + 1))
        ASSERT_EQ(large[at - 1], '\\') << at;
}

TEST_F(ProxyFrameDescriberTest, EachStatusFailsAsItsRowSays)
{
    struct Row {
        int status;
        LLMError::Kind kind;
        std::string text;
    };
    const std::string body = "{\"error\":\"no good\"}";
    // For 401, 403 and 451 a fixed message takes the place of the body; the other statuses pass
    // the body on as the error's text. The 302 row shows that a redirect counts as a failure and
    // isn't followed.
    const std::vector<Row> rows = {
        {401, LLMError::Kind::unauthorized, "The account key wasn't accepted for describing frames."},
        {403, LLMError::Kind::unauthorized, "The account key wasn't accepted for describing frames."},
        {451, LLMError::Kind::contentBlocked, std::string(LLMError::contentBlockedMessage)},
        {429, LLMError::Kind::server, body},
        {500, LLMError::Kind::server, body},
        {302, LLMError::Kind::server, body},
    };
    for (const auto& row : rows) {
        const LLMError error = failure(StandInReply::text(row.status, body));
        EXPECT_EQ(error.kind(), row.kind) << row.status;
        EXPECT_EQ(error.text(), row.text) << row.status;
        if (row.kind == LLMError::Kind::server) {
            EXPECT_EQ(error.status(), row.status);
        }
    }
    // This has to come before the 502 request below, which would raise the count by one.
    EXPECT_EQ(server.requestCount(), rows.size()) << "never retried here";

    // The cut falls after 299 letters and the first byte of a two-byte character. That lone byte
    // is replaced by three, so the text ends up with 302 bytes: the limit applies before the
    // replacement.
    const LLMError huge = failure(StandInReply::text(502, std::string(299, 'a') + "\xC3\xA9" + std::string(5000, 'b')));
    EXPECT_EQ(huge.text(), std::string(299, 'a') + "\xEF\xBF\xBD") << "300 bytes, the cut character replaced";
}

TEST_F(ProxyFrameDescriberTest, ASuccessThatDoesNotReadAsDescriptionsIsADecodingFailure)
{
    // One bad element fails the whole reply, even after a good one; no partial list is returned.
    // 1e999 is valid JSON but lies beyond the range of a double.
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"not JSON", "descriptions: none"},
        {"empty", ""},
        {"not an object", "[{\"time\":1,\"text\":\"a\"}]"},
        {"no descriptions", "{\"frames\":[]}"},
        {"null descriptions", "{\"descriptions\":null}"},
        {"descriptions not a list", "{\"descriptions\":{\"time\":1,\"text\":\"a\"}}"},
        {"an element lacking text", "{\"descriptions\":[{\"time\":1,\"text\":\"a\"},{\"time\":2}]}"},
        {"an element lacking time", "{\"descriptions\":[{\"text\":\"a\"}]}"},
        {"a text of the wrong type", "{\"descriptions\":[{\"time\":1,\"text\":5}]}"},
        {"a time of the wrong type", "{\"descriptions\":[{\"time\":\"1\",\"text\":\"a\"}]}"},
        {"a null text", "{\"descriptions\":[{\"time\":1,\"text\":null}]}"},
        {"an element that is no object", "{\"descriptions\":[3]}"},
        {"a number out of range", "{\"descriptions\":[{\"time\":1e999,\"text\":\"a\"}]}"},
        {"cut off", "{\"descriptions\":[{\"time\":1,\"te"},
    };
    for (const auto& [name, body] : replies) {
        const LLMError error = failure(StandInReply::text(200, body, "application/json"));
        EXPECT_EQ(error.kind(), LLMError::Kind::decoding) << name;
        EXPECT_FALSE(error.text().empty()) << name << ": the reader's reason";
    }
    // The message gives the path to the fault, counting elements from 0, so the second element is
    // descriptions[1].
    const LLMError named = failure(StandInReply::text(200, "{\"descriptions\":[{\"time\":1,\"text\":\"a\"},{\"time\":2}]}"));
    EXPECT_NE(named.text().find("descriptions[1].text"), std::string::npos) << named.text();
}

TEST_F(ProxyFrameDescriberTest, ABodyCutOffInTransferIsPassedOnAsTheTransportFails)
{
    // Unlike the row of cut-off JSON above, where the transfer itself was complete, here the
    // connection ends early. The transport's exception has to come through without being turned
    // into a decoding failure.
    server.script("POST", "/v1/describe", StandInReply::cut(twoDescriptions.dump()));
    EXPECT_THROW(ProxyFrameDescriber(server.baseURL(), "k", transport).describe({{1, jpegA, ""}}, "", {}), TransportError);
    server.script("POST", "/v1/describe", StandInReply::close());
    EXPECT_THROW(ProxyFrameDescriber(server.baseURL(), "k", transport).describe({{1, jpegA, ""}}, "", {}), TransportError);
}

TEST_F(ProxyFrameDescriberTest, NothingIsSentForATimeThatIsNotFiniteOrAKeyThatWouldLeaveThisMachineInTheClear)
{
    // JSON has no way to write NaN or infinity. The bad time is in the second frame, so a good
    // first frame must not get anything sent either.
    for (const double time : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(ProxyFrameDescriber(server.baseURL(), "k", transport).describe({{1, jpegA, ""}, {time, jpegB, ""}}, "", {}),
            EncodingError);
    }
    // Caught by hand because the kind of the error matters here, not just its type.
    try {
        ProxyFrameDescriber("http://example.com", "k", transport).describe({{1, jpegA, ""}}, "", {});
        ADD_FAILURE() << "sent";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Kind::invalidRequest);
    }
    // Covers both parts of the test, as they share one transport: every refusal came before
    // anything was handed over.
    EXPECT_TRUE(transport->requests().empty());
}

} // namespace
