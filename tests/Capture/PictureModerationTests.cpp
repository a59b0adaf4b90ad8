#include "BrevitorKit/Capture/FrameConfirmer.h"
#include "BrevitorKit/Capture/ProxyPictureModerator.h"

#include "BrevitorKit/Common/Base64.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/DrawnPictures.h"
#include "support/RecordingTransport.h"
#include "support/ServerStandInFixture.h"
#include "support/LLMFailure.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// Nine bytes divide evenly by three, so the Base64 form needs no padding. The zero byte inside
// means text comparisons must go by length, not stop at a terminator.
const std::vector<std::uint8_t> picture = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFB, 0xFF, 0xD9};

class ProxyPictureModeratorTest : public ServerStandInTest {
protected:
    // The reply has to be scripted before the call, because moderate() blocks until the server has
    // answered. The empty braces pass a stop token that can never be triggered.
    PictureVerdict moderate(StandInReply reply)
    {
        server.script("POST", "/v1/moderate", std::move(reply));
        return ProxyPictureModerator(server.baseURL(), "key-9", transport).moderate(picture, {});
    }

    // The reply is moved out inside the lambda, so the lambda is good for one run only.
    LLMError failure(StandInReply reply)
    {
        return failureOf([&] { moderate(std::move(reply)); });
    }

    // Wraps the curl transport, so requests are recorded and still really sent. GoogleTest builds
    // a new fixture for each test, so the record starts empty.
    std::shared_ptr<RecordingTransport> transport =
        std::make_shared<RecordingTransport>(std::make_shared<CurlTransport>());
};

TEST_F(ProxyPictureModeratorTest, PostsThePictureAsTheOnlyMemberWithTheKeyAndNothingElse)
{
    EXPECT_EQ(moderate(StandInReply::text(200, "")), PictureVerdict::fine);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/moderate");
    EXPECT_EQ(requests[0].query, "");
    const nlohmann::json body = requests[0].json();
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.size(), 1u);
    EXPECT_EQ(body.at("image"), Base64::encoded(picture));
    EXPECT_EQ(Base64::decoded(body.at("image").get<std::string>()), std::string(picture.begin(), picture.end()));

    // The timeout is not part of the HTTP message, so it can only be checked on the transport's
    // side.
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].timeoutSeconds, 10);
    // The whole header set is compared here, before curl adds its own; on the server's side the
    // two are looked up singly.
    EXPECT_EQ(sent[0].headers, (HTTPHeaders{{"authorization", "Bearer key-9"}, {"content-type", "application/json"}}));
    EXPECT_EQ(requests[0].header("authorization"), "Bearer key-9");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
}

TEST_F(ProxyPictureModeratorTest, AnySuccessIsFineAnd451IsBlocked)
{
    EXPECT_EQ(moderate(StandInReply::text(204, "")), PictureVerdict::fine);
    EXPECT_EQ(moderate(StandInReply::text(299, "not read")), PictureVerdict::fine);
    EXPECT_EQ(moderate(StandInReply::text(451, "{\"error\":\"no\"}")), PictureVerdict::blocked);
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(ProxyPictureModeratorTest, EveryOtherStatusIsAServerErrorWithTheStartOfTheBody)
{
    // 302 is listed so that a redirect status counts as a failure and not as a verdict.
    for (const int status : {401, 403, 429, 500, 302}) {
        const LLMError error = failure(StandInReply::text(status, "{\"error\":\"refused here\"}"));
        EXPECT_EQ(error.kind(), LLMError::Kind::server) << status;
        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.text(), "{\"error\":\"refused here\"}");
    }
    // Five statuses gave five requests, so 429 and 500 are not tried again either.
    EXPECT_EQ(server.requestCount(), 5u) << "never retried";

    // The two-byte character fills bytes 300 and 301, so a cut after 300 leaves half of it. That
    // half becomes the three-byte replacement character, giving 302 bytes: the limit applies
    // before the repair.
    const LLMError huge = failure(StandInReply::text(500, std::string(299, 'a') + "\xC3\xA9" + std::string(5000, 'b')));
    EXPECT_EQ(huge.text(), std::string(299, 'a') + "\xEF\xBF\xBD") << "300 bytes, the cut character replaced";
    // Neither 0xFF nor 0xFE can occur in UTF-8, and each gets its own replacement character.
    const LLMError garbage = failure(StandInReply::text(403, "\xFF\xFEok"));
    EXPECT_EQ(garbage.text(), "\xEF\xBF\xBD\xEF\xBF\xBDok");
}

TEST_F(ProxyPictureModeratorTest, ATransportFailureIsPassedOn)
{
    // A closed connection yields no status to turn into a verdict, so the transport's own
    // exception must reach the caller.
    server.script("POST", "/v1/moderate", StandInReply::close());
    EXPECT_THROW(ProxyPictureModerator(server.baseURL(), "k", transport).moderate(picture, {}), TransportError);
}

TEST_F(ProxyPictureModeratorTest, TheKeyGoesNowhereButHttpsOrThisMachine)
{
    try {
        ProxyPictureModerator("http://example.com", "k", transport).moderate(picture, {});
        ADD_FAILURE() << "sent";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Kind::invalidRequest);
    }
    // The empty record shows the refusal came before the key was handed to the transport.
    EXPECT_TRUE(transport->requests().empty());
}

// Answers checks as scripted; a check can be held until released.
class ScriptedModerator final : public PictureModerating {
public:
    struct Answer {
        std::optional<PictureVerdict> verdict; // none: fail
        bool hold = false;
    };

    void queue(Answer answer)
    {
        std::lock_guard guard(mutex_);
        answers_.push_back(answer);
    }
    // The flag stays set until a held check consumes it, so a release that comes before the check
    // starts waiting is not lost.
    void release()
    {
        std::lock_guard guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int calls() const
    {
        std::lock_guard guard(mutex_);
        return calls_;
    }

    // Counts the call before any hold or failure, so held and failing checks are included in
    // calls(). With no answer queued the verdict is fine.
    PictureVerdict moderate(const std::vector<std::uint8_t>& jpeg, std::stop_token token) override
    {
        std::unique_lock lock(mutex_);
        ++calls_;
        sizes.push_back(jpeg.size());
        lastJPEG = jpeg;
        Answer answer = answers_.empty() ? Answer{PictureVerdict::fine} : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
        if (answer.hold) {
            // Waiting gives up the mutex, so calls() and release() can get in meanwhile. A stop
            // request also ends the wait, and the scripted answer is then given as usual.
            changed_.wait(lock, token, [&] { return released_; });
            // Reset so that each held check needs its own release.
            released_ = false;
        }
        if (!answer.verdict) throw LLMError::server(500, "down");
        return *answer.verdict;
    }

    // Written under the mutex but read without it, so a test must first wait for the check to end.
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> lastJPEG;

private:
    mutable std::mutex mutex_;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any changed_;
    std::deque<Answer> answers_;
    bool released_ = false;
    int calls_ = 0;
};

class FrameConfirmerTest : public ::testing::Test {
protected:
    FrameConfirmerTest()
        : confirmer(moderator, [this](double t) { blocked.push_back(t); },
                    [this](const Image&, std::int64_t maxDimension, double quality) -> std::optional<std::vector<std::uint8_t>> {
                        encoded.emplace_back(maxDimension, quality);
                        if (failEncoding) return std::nullopt;
                        return std::vector<std::uint8_t>(3, 0xAB);
                    })
    {
    }

    // Waits for the newest check, if there has been one, so each offer is settled before the next.
    // For a skipped frame that is an earlier check, already over.
    void offer(double t)
    {
        confirmer.consider(frame, t);
        if (const auto latest = confirmer.latest()) latest->wait();
    }

    std::shared_ptr<ScriptedModerator> moderator = std::make_shared<ScriptedModerator>();
    std::vector<double> blocked; // written on a check's thread, read after its end
    std::vector<std::pair<std::int64_t, double>> encoded;
    bool failEncoding = false;
    Image frame = Image::filled(64, 32, 10, 20, 30);
    // Declared last, so it is built after the moderator it receives and destroyed first, while the
    // members its callbacks write to still exist.
    FrameConfirmer confirmer;
};

TEST_F(FrameConfirmerTest, SendsAtMostOneFrameEvery30SecondsOfRecordingTime)
{
    // 29.9 is just too early and 30.0 is exactly enough. The encoder log has two entries as well,
    // so skipped frames are not even encoded.
    for (const double t : {0.0, 10.0, 29.9, 30.0}) offer(t);
    EXPECT_EQ(moderator->calls(), 2) << "the frames at 0 and 30 s";
    EXPECT_EQ(encoded, (std::vector<std::pair<std::int64_t, double>>{{512, 0.6}, {512, 0.6}}));
    EXPECT_EQ(moderator->sizes, (std::vector<std::size_t>{3, 3}));
}

TEST_F(FrameConfirmerTest, AFrameDuringACheckIsIgnoredNotQueued)
{
    offer(30);
    moderator->queue({PictureVerdict::fine, true});
    confirmer.consider(frame, 60);
    // Keeps hold of the check for the frame at 60, so the later wait is for that one.
    const auto during = confirmer.latest();
    confirmer.consider(frame, 60.5);
    moderator->release();
    during->wait();
    EXPECT_EQ(moderator->calls(), 2);
    // 61 is 31 s after the first frame but only 1 s after the second, so it is skipped; 90 is
    // exactly 30 s after the second.
    offer(61);
    EXPECT_EQ(moderator->calls(), 2) << "30 s are counted from the frame sent at 60 s";
    offer(90);
    EXPECT_EQ(moderator->calls(), 3);
}

TEST_F(FrameConfirmerTest, AFailedCheckIsSwallowedAndTheNextFollows30SecondsLater)
{
    // An answer without a verdict makes the moderator throw. The failed check at 5 still starts
    // the interval: 20 is too early, 35 is due.
    moderator->queue({std::nullopt});
    offer(5);
    offer(20);
    EXPECT_EQ(moderator->calls(), 1);
    offer(35);
    EXPECT_EQ(moderator->calls(), 2);
    EXPECT_TRUE(blocked.empty());
}

TEST_F(FrameConfirmerTest, ABlockIsToldOnceAndNothingIsSentAgain)
{
    offer(0);
    offer(30);
    moderator->queue({PictureVerdict::blocked});
    offer(60);
    // The callback gets the recording time of the blocked frame.
    EXPECT_EQ(blocked, std::vector<double>{60});
    // All three times are past the 30 s interval, so only the earlier block can be holding them
    // back.
    for (const double t : {90.0, 200.0, 1000.0}) offer(t);
    EXPECT_EQ(moderator->calls(), 3);
    EXPECT_EQ(blocked, std::vector<double>{60});
    EXPECT_EQ(confirmer.blockedTime(), 60);
}

TEST_F(FrameConfirmerTest, APictureThatCannotBeMadeDoesNotCount)
{
    failEncoding = true;
    offer(0);
    EXPECT_EQ(moderator->calls(), 0);
    EXPECT_FALSE(confirmer.latest());
    failEncoding = false;
    // Sent just 1 s after the failed encoding, which shows that the failure started no interval.
    offer(1);
    EXPECT_EQ(moderator->calls(), 1);
    // Must not be stored as the last time sent: the frame at 31 is still measured from the one at
    // 1.
    offer(std::numeric_limits<double>::quiet_NaN());
    offer(31);
    EXPECT_EQ(moderator->calls(), 2) << "a time that is no number is passed over";
}

TEST(FrameConfirmer, SendsTheFunnelsJPEGUnlessGivenAnotherEncoder)
{
    auto moderator = std::make_shared<ScriptedModerator>();
    FrameConfirmer confirmer(moderator, {});
    // Halving 1024 by 256 brings the longer side to 512 and keeps the proportions, hence 512 by
    // 128.
    confirmer.consider(Image::filled(1024, 256, 10, 20, 30), 0);
    confirmer.latest()->wait();
    const Image sent = DrawnPictures::decodedJPEG(moderator->lastJPEG);
    EXPECT_EQ(sent.size(), (PixelSize{512, 128})) << "the longest side at most 512";
}

TEST(FrameConfirmer, ADroppedConfirmerStopsItsCheckAndWaitsForIt)
{
    auto moderator = std::make_shared<ScriptedModerator>();
    // Held and never released, so only the stop request made when the confirmer is destroyed can
    // end this check.
    moderator->queue({PictureVerdict::fine, true});
    {
        FrameConfirmer confirmer(moderator, {}, [](const Image&, std::int64_t, double) {
            return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
        });
        confirmer.consider(Image::filled(4, 4, 0, 0, 0), 0);
    }
    EXPECT_EQ(moderator->calls(), 1);
}

TEST(FrameConfirmer, AModeratorThatNeverAnswersEndsWithTheServersTimeOut)
{
    ServerStandIn server;
    server.start();
    server.script("POST", "/v1/moderate", StandInReply::never());
    auto moderator = std::make_shared<ProxyPictureModerator>(server.baseURL(), "k", std::make_shared<CurlTransport>());
    FrameConfirmer confirmer(moderator, {}, [](const Image&, std::int64_t, double) {
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
    });
    confirmer.consider(Image::filled(4, 4, 0, 0, 0), 0);
    // Makes sure the request has reached the server before it is stopped, so that an exchange
    // already under way is what gets cut off.
    ASSERT_TRUE(server.waitForRequests(1));
    // The stand-in stopping ends the unanswered request as a transport failure; the check
    // is swallowed and its end can be waited on.
    server.stop();
    confirmer.latest()->wait();
    EXPECT_EQ(server.requestCount(), 1u);
}

} // namespace
