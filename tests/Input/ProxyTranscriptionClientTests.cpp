#include "BrevitorKit/Input/ProxyTranscriptionClient.h"

#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/GermanLocale.h"
#include "support/ServerStandInFixture.h"
#include "support/LLMFailure.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using nlohmann::json;

namespace {

class ProxyTranscriptionClientTest : public ServerStandInTest {
protected:
    ProxyTranscriptionClient client(std::string baseURL = {})
    {
        return ProxyTranscriptionClient(baseURL.empty() ? server.baseURL() : baseURL, "key-123",
            std::make_shared<CurlTransport>());
    }

    // The length is given explicitly because the literal holds a zero byte, where a plain
    // conversion to std::string would stop.
    TranscribedPiece send(std::string pcm = std::string("\x01\x00\xff\x7f", 4), double start = 12.3456,
        std::optional<std::string> language = std::nullopt)
    {
        return client().transcribe(pcm, start, language, {});
    }

    // Queues the reply first, then sends a default piece and hands back the error it raised, so
    // one call covers a whole failure case.
    LLMError failure(StandInReply reply)
    {
        server.script("POST", "/v1/transcribe", std::move(reply));
        return failureOf([&] { send(); });
    }
};

TEST_F(ProxyTranscriptionClientTest, SendsThePieceAsRawPCMWithItsStartAndKey)
{
    server.script("POST", "/v1/transcribe",
        StandInReply::json(200, {{"segments", {{{"start", 12.5}, {"end", 14.0}, {"text", "Hello there."}, {"speaker", "A"}}}},
                                    {"language", "en"}}));
    // Six bytes are three 16-bit samples, including the extremes: read as little-endian they are
    // 1, 32767 and -32768. Zero and high bytes show that the body goes out untouched.
    std::string pcm("\x01\x00\xff\x7f\x00\x80", 6);
    // A separate copy, because the client works on the caller's own string and the test must know
    // what it held before the call.
    const std::string sent = pcm;
    const TranscribedPiece piece = client().transcribe(pcm, 12.3456, std::nullopt, {});

    EXPECT_EQ(piece, (TranscribedPiece{{{12.5, 14.0, "Hello there.", "A"}}, "en"}));
    EXPECT_EQ(pcm, sent) << "the bytes are handed back for a second attempt";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/transcribe");
    // The start is written with three decimals and rounded, so 12.3456 becomes 12.346.
    EXPECT_EQ(request.query, "start=12.346");
    EXPECT_EQ(request.header("authorization"), "Bearer key-123");
    EXPECT_EQ(request.header("content-type"), "audio/L16; rate=16000; channels=1");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.body, sent);
}

TEST_F(ProxyTranscriptionClientTest, ALanguageIsPercentEncodedAfterTheStart)
{
    server.setDefault(StandInReply::json(200, {{"segments", json::array()}}));
    send("\x00\x00", 0, "en & de x~");
    send("\x00\x00", -1.0005, "pt-BR");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Spaces and the ampersand are escaped, as a bare & would begin a new parameter. The tilde,
    // like the hyphen below, is an unreserved character and stays.
    EXPECT_EQ(requests[0].query, "start=0.000&language=en%20%26%20de%20x~");
    // The double nearest to 1.0005 lies slightly below it, so three decimals give -1.000 and not
    // -1.001. A negative start is sent as it is.
    EXPECT_EQ(requests[1].query, "start=-1.000&language=pt-BR");
}

// The application runs under the user's locale; the start keeps its full stop where the
// decimal mark is a comma.
TEST_F(ProxyTranscriptionClientTest, TheStartIgnoresTheUserLocale)
{
    server.setDefault(StandInReply::json(200, {{"segments", json::array()}}));
    {
        // The German locale object lives just for this block, around the send. Where the locale
        // cannot be built, the skip leaves the whole test.
        GermanLocale german;
        if (!german.isSet()) GTEST_SKIP() << "localedef cannot build de_DE here";
        send("\x00\x00", 1.5, std::nullopt);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "start=1.500");
}

TEST_F(ProxyTranscriptionClientTest, AKeyForAPlainRemoteAddressIsNeverSent)
{
    std::string pcm = "\x00\x00";
    try {
        // The address uses http without TLS, and .invalid is reserved never to resolve. The
        // expected invalidRequest shows that the client refuses by itself, rather than failing on
        // a lookup.
        client("http://example.invalid").transcribe(pcm, 0, std::nullopt, {});
        FAIL() << "sent";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Kind::invalidRequest);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ProxyTranscriptionClientTest, FailedStatusesBecomeTheirCases)
{
    // 406 bytes long, so the 500 case can show that just the first 300 are kept in the error.
    const std::string longPage = "<html>" + std::string(400, 'x');
    struct Case {
        StandInReply reply;
        LLMError expected;
    };
    // 401 and 403 share one message, and 451 has a fixed one whatever its body says. Other
    // statuses keep the status and the start of the body, which may be empty.
    const std::vector<Case> cases = {
        {StandInReply::text(401, "no"), LLMError::unauthorized("The account key wasn't accepted for transcription.")},
        {StandInReply::text(403, "no"), LLMError::unauthorized("The account key wasn't accepted for transcription.")},
        {StandInReply::text(451, "Whatever the body says."),
            LLMError::contentBlocked(std::string(LLMError::contentBlockedMessage))},
        {StandInReply::text(500, longPage), LLMError::server(500, longPage.substr(0, 300))},
        {StandInReply::text(502, ""), LLMError::server(502, "")},
        // A character cut by the 300-byte limit, like ill-formed bytes, reads as U+FFFD.
        {StandInReply::text(503, std::string(299, 'a') + "\xc3\xa9"), LLMError::server(503, std::string(299, 'a') + "\xef\xbf\xbd")},
        {StandInReply::text(500, "bad \xff byte"), LLMError::server(500, "bad \xef\xbf\xbd byte")},
    };
    for (const Case& testCase : cases) {
        const LLMError error = failure(testCase.reply);
        EXPECT_EQ(error, testCase.expected) << testCase.reply.status << ": " << error.text();
    }
}

TEST(ProxyTranscriptionClientDecoding, RepliesThatAreNotAPieceFailWithDecoding)
{
    // The bodies fail at successive depths: no JSON at all, a top level that is not an object,
    // segments missing or not an array, then a wrong or absent field within a segment, a bad
    // language and finally an unclosed object.
    const std::vector<std::string> bodies = {
        "",
        "not json",
        "[]",
        "\"segments\"",
        R"({"language": "en"})",
        R"({"segments": {}})",
        R"({"segments": [1]})",
        R"({"segments": [{"end": 1, "text": "a"}]})",
        R"({"segments": [{"start": "0", "end": 1, "text": "a"}]})",
        R"({"segments": [{"start": 0, "end": null, "text": "a"}]})",
        R"({"segments": [{"start": 0, "end": 1}]})",
        R"({"segments": [{"start": 0, "end": 1, "text": 5}]})",
        R"({"segments": [{"start": 0, "end": 1, "text": "a", "speaker": 3}]})",
        R"({"segments": [], "language": 7})",
        R"({"segments": [{"start": 0, "end": 1, "text": "a"})",
    };
    for (const std::string& body : bodies) {
        try {
            ProxyTranscriptionClient::decode(body);
            ADD_FAILURE() << "decoded: " << body;
        } catch (const LLMError& error) {
            EXPECT_EQ(error.kind(), LLMError::Kind::decoding) << body;
            EXPECT_FALSE(error.text().empty()) << body;
        }
    }
}

TEST(ProxyTranscriptionClientDecoding, OptionalFieldsMayBeMissingOrNull)
{
    // Segments is the one required key, and an empty list is a valid piece rather than a failure.
    EXPECT_EQ(ProxyTranscriptionClient::decode(R"({"segments": []})"), TranscribedPiece{});
    const auto piece = ProxyTranscriptionClient::decode(
        R"({"segments": [{"start": 3, "end": 4.5, "text": "a", "speaker": null},
                         {"start": 1, "end": 2, "text": "b", "extra": true}], "language": null, "other": 1})");
    // Null counts the same as missing, unknown keys are ignored, and segments keep the order of
    // the reply even though 3 comes before 1 here.
    EXPECT_EQ(piece, (TranscribedPiece{{{3, 4.5, "a", std::nullopt}, {1, 2, "b", std::nullopt}}, std::nullopt}));
}

TEST_F(ProxyTranscriptionClientTest, AReplyCutShortIsADecodingFailure)
{
    // The JSON given here is complete and valid, so a failure can come only from the cut.
    server.script("POST", "/v1/transcribe", StandInReply::cut(R"({"segments": [{"start": 0, "end": 1, "text": "abc"}]})"));
    try {
        send();
        FAIL() << "decoded";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Kind::decoding);
    } catch (const TransportError&) {
        // The transport may notice the missing bytes first; either way the piece fails.
    }
}

} // namespace
