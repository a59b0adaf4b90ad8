/*
 * Checks how FoundationModelsBackend turns a request into one call of an on-device model, and the
 * outcome into an LLMResponse or an LLMError. A completion checks availability, counts the system
 * and prompt text, fits the output limit into the context that is left, and only then asks the
 * model. The tests follow that order through what the scripted model has counted and been asked.
 * Fixture and backend share that model, so a test sets its script before a call and reads its
 * records afterwards. mapError and the benchmark are also tested directly.
 */
#include "BrevitorKit/Models/FoundationModelsBackend.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/SystemOnDeviceModel.h"
#include "support/ScriptedOnDeviceModel.h"
#include "support/LLMFailure.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;

namespace {

// The two ends of the range, for showing that arithmetic near them doesn't overflow.
constexpr std::int64_t largestCount = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

// A system of nullopt means no system text at all, which the backend passes on as null
// instructions.
LLMRequest promptRequest(
    std::string prompt, std::int64_t maxOutputTokens = 1000, std::optional<std::string> system = {})
{
    LLMRequest request;
    request.system = std::move(system);
    request.prompt = std::move(prompt);
    request.maxOutputTokens = maxOutputTokens;
    return request;
}


class FoundationModelsBackendTest : public ::testing::Test {
protected:
    // Declared before backend, since members are initialised in order and backend is built from
    // it.
    std::shared_ptr<ScriptedOnDeviceModel> model = std::make_shared<ScriptedOnDeviceModel>();
    FoundationModelsBackend backend{model};
};

TEST_F(FoundationModelsBackendTest, ContextIsTheModelsOrFallsBackTo4096)
{
    struct Case {
        std::optional<std::int64_t> size;
        std::int64_t context;
    };
    // Only a positive size counts. Null, 0 and negative sizes give 4096, while 1 and the largest
    // count are taken as they are, with no lower or upper bound.
    for (const Case c : {Case {std::nullopt, 4096}, Case {0, 4096}, Case {-7, 4096}, Case {smallest, 4096}, Case {1, 1},
             Case {8192, 8192}, Case {largestCount, largestCount}}) {
        model->setContextSize(c.size);
        // The -1 is only a label for a null size in the failure output.
        EXPECT_EQ(backend.contextTokens(), c.context) << c.size.value_or(-1);
    }
    EXPECT_EQ(backend.name(), "apple:on-device");
}

// The room is context - estimate - 64, and it must be at least 256 tokens. With 4096 and an
// estimate of 3776 it is exactly 256, so the call goes through. With 3777 it is 255, and the call
// fails, naming the largest input that would have fitted: 4096 - 64 - 256 = 3776. The limit given
// to the model is the smaller of the room and maxOutputTokens.
TEST_F(FoundationModelsBackendTest, FitsTheOutputIntoTheRoomLeft)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> context;
        std::int64_t estimate;
        std::int64_t maxOutputTokens;
        std::variant<std::int64_t, LLMError> expected; // the limit asked for, or the failure
    };
    // A negative estimate widens the room: 4096 + 50 - 64 = 4082. With the smallest integer a
    // plain subtraction would overflow, so the room has to saturate, and the request's 5000 is the
    // smaller value. The largest context with an estimate of -1 gives largestCount + 1 - 64, which
    // fits although its first step alone wouldn't. A context of 1 gives a limit of 1 - 320 = -319,
    // which is reported without clamping.
    const std::vector<Case> cases = {
        {"room of exactly 256", 4096, 3776, 1000, std::int64_t {256}},
        {"one token too many", 4096, 3777, 1000, LLMError::inputTooLong(3777, 3776)},
        {"no context reported", std::nullopt, 3777, 1000, LLMError::inputTooLong(3777, 3776)},
        {"a context of 0", 0, 3776, 1000, std::int64_t {256}},
        {"request asks for less than the room", 4096, 100, 300, std::int64_t {300}},
        {"negative estimate", 4096, -50, 5000, std::int64_t {4082}},
        {"hugely negative estimate", 4096, smallest, 5000, std::int64_t {5000}},
        {"estimate at the limit", 4096, largestCount, 5000, LLMError::inputTooLong(largestCount, 3776)},
        {"context at the limit", largestCount, -1, largestCount, largestCount - 63},
        {"context of one", 1, 0, 1000, LLMError::inputTooLong(0, -319)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setContextSize(c.context);
        model->countAs(c.estimate);
        // asked() grows over all the cases, so each one compares with the count before its own
        // call.
        const auto before = model->asked().size();
        if (const auto* limit = std::get_if<std::int64_t>(&c.expected)) {
            // Without a count in the reply, the response reports the estimate as its input tokens,
            // even a negative one.
            EXPECT_EQ(backend.complete(promptRequest("Text.", c.maxOutputTokens), {}).inputTokens, c.estimate);
            ASSERT_EQ(model->asked().size(), before + 1);
            EXPECT_EQ(model->asked().back().maxOutputTokens, *limit);
        } else {
            // An input that is too long fails before the model is asked, so the record must not
            // grow.
            EXPECT_EQ(failureOf([&] { backend.complete(promptRequest("Text.", c.maxOutputTokens), {}); }),
                std::get<LLMError>(c.expected));
            EXPECT_EQ(model->asked().size(), before);
        }
    }
}

// A count in the reply wins over the estimate, even -3. Without one, the input count is the
// estimate of 96 and the output count stays null. The flag after the counts is set when the output
// count reaches the limit asked for, min(1000, 3936) = 1000: 1000 sets it, while 999 and a null
// count don't. Text is trimmed before it is judged, so a reply of white space is an empty
// response.
TEST_F(FoundationModelsBackendTest, ReadsTheReply)
{
    struct Case {
        const char* name;
        OnDeviceReply reply;
        std::variant<LLMResponse, LLMError> expected;
    };
    // Context 4096 and an estimate of 96 leave a room of 3936; the request asks for 1000.
    const std::vector<Case> cases = {
        {"counts given", {"  Summary.\n", 120, 40}, LLMResponse {"Summary.", 120, 40, false, std::nullopt}},
        {"no counts", {"Summary.", std::nullopt, std::nullopt},
            LLMResponse {"Summary.", 96, std::nullopt, false, std::nullopt}},
        {"output at the limit", {"Summary.", std::nullopt, 1000},
            LLMResponse {"Summary.", 96, 1000, true, std::nullopt}},
        {"output beyond the limit", {"Summary.", 5, largestCount},
            LLMResponse {"Summary.", 5, largestCount, true, std::nullopt}},
        {"output below the limit", {"Summary.", -3, 999}, LLMResponse {"Summary.", -3, 999, false, std::nullopt}},
        {"white space only", {" \n\t \n", 10, 10}, LLMError::emptyResponse()},
    };
    model->countAs(96);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->reply(c.reply);
        if (const auto* response = std::get_if<LLMResponse>(&c.expected))
            EXPECT_EQ(backend.complete(promptRequest("Prompt."), {}), *response);
        else
            EXPECT_EQ(
                failureOf([&] { backend.complete(promptRequest("Prompt."), {}); }), std::get<LLMError>(c.expected));
    }
}

TEST_F(FoundationModelsBackendTest, CountsTheSystemAndPromptTextAndPassesTheInstructions)
{
    model->countAs(10);
    backend.complete(promptRequest("The prompt.", 500, "The system."), {});
    // The text to count joins system and prompt with a blank line so that the estimate covers
    // both. The model still gets them apart, as instructions and prompt.
    EXPECT_EQ(model->countedTexts(), std::vector<std::string>{"The system.\n\nThe prompt."});
    ASSERT_EQ(model->asked().size(), 1u);
    EXPECT_EQ(model->asked()[0].instructions, "The system.");
    EXPECT_EQ(model->asked()[0].prompt, "The prompt.");

    // Without a system text no blank line is put in front of the prompt, and the instructions are
    // null, not empty.
    backend.complete(promptRequest("Alone."), {});
    EXPECT_EQ(model->countedTexts().back(), "Alone.");
    EXPECT_EQ(model->asked().back().instructions, std::nullopt);
}

TEST_F(FoundationModelsBackendTest, WithoutACounterTokensAreCharactersDividedByFour)
{
    struct Case {
        std::string prompt;
        std::int64_t tokens;
    };
    // The division rounds down, so 7 characters give 1 and 3 give 0. The last prompt is 39 bytes
    // long: counting bytes would give 9 where its 7 characters give 1.
    const std::vector<Case> cases = {
        {"abcdefg", 1},
        {"abc", 0},
        {"abcdefgh", 2},
        // Seven user-perceived characters of many bytes and code points each.
        {"e\xcc\x81"
         "e\xcc\x81"
         "e\xcc\x81"
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
         "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"
         "a"
         "\xe4\xb8\xad",
            1},
    };
    // A null count makes the backend fall back on its own estimate; the call still goes through.
    model->countAs(std::nullopt);
    for (const auto& c : cases)
        EXPECT_EQ(backend.complete(promptRequest(c.prompt), {}).inputTokens, c.tokens) << c.prompt;
}

TEST_F(FoundationModelsBackendTest, AnUnavailableModelIsNeverAsked)
{
    const auto reason = ModelUnavailableReason::appleIntelligenceNotEnabled();
    model->setAvailability(OnDeviceAvailability::unavailable(reason));
    EXPECT_EQ(backend.availability(), OnDeviceAvailability::unavailable(reason));
    EXPECT_EQ(failureOf([&] { backend.complete(promptRequest("Text."), {}); }), LLMError::modelUnavailable(reason));
    // Not even a count is asked for, because availability is checked first.
    EXPECT_TRUE(model->countedTexts().empty());
    EXPECT_TRUE(model->asked().empty());
}

TEST_F(FoundationModelsBackendTest, AStoppedCallerIsCancelledNeverAnOnDeviceFailure)
{
    std::stop_source source;
    // The model fails in its own words once the caller stops.
    model->then([&](const auto&, const auto&, std::int64_t, std::stop_token) -> OnDeviceReply {
        source.request_stop();
        throw OnDeviceModelError::other("the session ended");
    });
    // For a running caller this error would become an onDevice failure. The stopped token takes
    // precedence over the mapping, so the caller sees Cancelled.
    EXPECT_THROW(backend.complete(promptRequest("Text."), source.get_token()), Cancelled);

    // A Cancelled thrown by the model passes through unmapped, even though the default token given
    // here can't be stopped.
    model->fail(std::make_exception_ptr(Cancelled()));
    EXPECT_THROW(backend.complete(promptRequest("Text."), {}), Cancelled);

    // A stop during the count ends the call as well. The backend must not answer this error with
    // the character estimate, as it does for a running caller, and go on to ask the model.
    std::stop_source counting;
    model->count([&](const std::string&, std::stop_token) -> std::optional<std::int64_t> {
        counting.request_stop();
        throw std::runtime_error("interrupted");
    });
    const auto asked = model->asked().size();
    EXPECT_THROW(backend.complete(promptRequest("Text."), counting.get_token()), Cancelled);
    EXPECT_EQ(model->asked().size(), asked);
}

TEST_F(FoundationModelsBackendTest, FailuresOfTheModelAreMapped)
{
    model->countAs(500);
    // An overflow reported without counts is filled in with the estimate of 500 and the whole
    // context of 4096, not with the 3776 that the room check reports.
    model->fail(std::make_exception_ptr(OnDeviceModelError::contextExceeded()));
    EXPECT_EQ(failureOf([&] { backend.complete(promptRequest("Text."), {}); }), LLMError::inputTooLong(500, 4096));
    model->fail(std::make_exception_ptr(std::runtime_error("it broke")));
    EXPECT_EQ(failureOf([&] { backend.complete(promptRequest("Text."), {}); }), LLMError::onDevice("it broke"));

    // A failing count carries the character estimate ("Text." is 5 characters, so 1).
    model->count([](const std::string&, std::stop_token) -> std::optional<std::int64_t> {
        throw OnDeviceModelError::contextExceeded();
    });
    // The count fails before the model is asked, so the runtime_error still scripted for the reply
    // plays no part.
    EXPECT_EQ(failureOf([&] { backend.complete(promptRequest("Text."), {}); }), LLMError::inputTooLong(1, 4096));
}

// The arguments 300 and 2048 are the estimate and context that fill in when the failure brings no
// counts; a failure with its own, 9000 and 4096, keeps them. An LLMError passes through unchanged,
// and a standard exception of another type becomes an onDevice failure with its what() text.
TEST(FoundationModelsBackendMapError, EveryRow)
{
    using Clock = std::chrono::system_clock;
    struct Case {
        const char* name;
        std::exception_ptr failure;
        LLMError expected;
    };
    auto of = [](auto error) { return std::make_exception_ptr(error); };
    // A rate limit that ended in the past becomes a wait of 0, not a negative one. Subtracting the
    // current time from time_point::min() would overflow the clock's tick count, so that row holds
    // only if the times are compared first or the arithmetic can't overflow.
    const std::vector<Case> cases = {
        {"an LLMError", of(LLMError::overloaded()), LLMError::overloaded()},
        {"context with counts", of(OnDeviceModelError::contextExceeded(9000, 4096)), LLMError::inputTooLong(9000, 4096)},
        {"context without counts", of(OnDeviceModelError::contextExceeded()), LLMError::inputTooLong(300, 2048)},
        {"rate limited", of(OnDeviceModelError::rateLimited(std::nullopt)), LLMError::rateLimited(std::nullopt)},
        {"rate limited until the past", of(OnDeviceModelError::rateLimited(Clock::now() - 1h)), LLMError::rateLimited(0.0)},
        {"rate limited until the clock's start", of(OnDeviceModelError::rateLimited(Clock::time_point::min())),
            LLMError::rateLimited(0.0)},
        {"guardrail", of(OnDeviceModelError::guardrail()), LLMError::refused("guardrail")},
        {"refusal", of(OnDeviceModelError::refusal()), LLMError::refused(std::nullopt)},
        {"language", of(OnDeviceModelError::unsupportedLanguage()), LLMError::unsupportedLanguage()},
        {"timeout", of(OnDeviceModelError::timeout()), LLMError::onDevice("the request timed out")},
        {"not ready", of(OnDeviceModelError::modelNotReady()),
            LLMError::modelUnavailable(ModelUnavailableReason::modelNotReady())},
        {"other", of(OnDeviceModelError::other("the model crashed")), LLMError::onDevice("the model crashed")},
        {"anything else", of(std::logic_error("odd")), LLMError::onDevice("odd")},
    };
    for (const auto& c : cases) EXPECT_EQ(FoundationModelsBackend::mapError(c.failure, 300, 2048), c.expected) << c.name;

    // mapError reads the clock after this line does, so the wait comes out at 30 seconds or a
    // little less. The lower bound of 20 leaves room for a slow run.
    const LLMError later =
        FoundationModelsBackend::mapError(std::make_exception_ptr(OnDeviceModelError::rateLimited(Clock::now() + 30s)), 0, 0);
    ASSERT_TRUE(later.retryAfter());
    EXPECT_GT(*later.retryAfter(), 20);
    EXPECT_LE(*later.retryAfter(), 30);
    // An int has no what(), and rethrowing a null exception_ptr is undefined, so each needs its
    // own way to an onDevice failure. Only the kind is checked, which leaves the text free.
    EXPECT_EQ(FoundationModelsBackend::mapError(std::make_exception_ptr(42), 0, 0).kind(), LLMError::Kind::onDevice);
    EXPECT_EQ(FoundationModelsBackend::mapError(nullptr, 0, 0).kind(), LLMError::Kind::onDevice);
}

// The speed is output tokens over elapsed seconds: 300 / 2.0 = 150. If no time has passed it is 0,
// not a division by zero. If the reply has no output count, its text is counted after the run: 7
// tokens in 0.5 seconds give 14.
TEST(FoundationModelsBackendBenchmark, TimesOneFixedRequest)
{
    struct Case {
        const char* name;
        OnDeviceReply reply;
        std::chrono::milliseconds elapsed;
        OnDeviceBenchmark expected;
        double tokensPerSecond;
    };
    const std::vector<Case> cases = {
        {"counts given", {"Tides.", std::nullopt, 300}, 2000ms, {300, 2.0}, 150},
        {"no time passed", {"Tides.", std::nullopt, 300}, 0ms, {300, 0.0}, 0},
        {"output counted afterwards", {"Tides rise.", std::nullopt, std::nullopt}, 500ms, {7, 0.5}, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<ScriptedOnDeviceModel>();
        // Text other than that one reply counts as 20, so counting the prompt by mistake would
        // show in the result.
        model->count([](const std::string& text, std::stop_token) -> std::optional<std::int64_t> {
            return text == "Tides rise." ? 7 : 20;
        });
        model->reply(c.reply);
        std::vector<std::chrono::steady_clock::time_point> readings = {
            std::chrono::steady_clock::time_point{}, std::chrono::steady_clock::time_point{} + c.elapsed};
        int reads = 0;
        // The backend must read this clock exactly twice, for start and end. On a third reading
        // at() throws, where plain indexing would run past the vector.
        FoundationModelsBackend backend(model, [&] { return readings.at(static_cast<std::size_t>(reads++)); });
        const OnDeviceBenchmark result = backend.benchmark({});
        EXPECT_EQ(result, c.expected);
        EXPECT_DOUBLE_EQ(result.tokensPerSecond(), c.tokensPerSecond);
        EXPECT_EQ(reads, 2);
        ASSERT_EQ(model->asked().size(), 1u);
        EXPECT_EQ(model->asked()[0].prompt, "Explain in about 300 words how ocean tides work.");
        EXPECT_EQ(model->asked()[0].instructions, std::nullopt);
        EXPECT_EQ(model->asked()[0].maxOutputTokens, 600);
    }
}

TEST(SystemOnDeviceModel, IsUnavailableOnThisSystem)
{
    const auto reason = ModelUnavailableReason::other("no on-device language model is installed on this system");
    auto system = std::make_shared<SystemOnDeviceModel>();
    EXPECT_EQ(system->availability(), OnDeviceAvailability::unavailable(reason));
    EXPECT_EQ(system->contextSize(), std::nullopt);
    // Counting and responding each fail with the same reason on their own, so a caller that skips
    // availability() still gets the right error.
    EXPECT_EQ(failureOf([&] { system->tokenCount("x", {}); }), LLMError::modelUnavailable(reason));
    EXPECT_EQ(failureOf([&] { system->respond(std::nullopt, "x", 10, {}); }), LLMError::modelUnavailable(reason));

    // The null context size gives the fallback of 4096 here too, although no request can succeed.
    FoundationModelsBackend backend(system);
    const LLMError failure = failureOf([&] { backend.complete(promptRequest("Text."), {}); });
    EXPECT_EQ(failure, LLMError::modelUnavailable(reason));
    EXPECT_STREQ(failure.what(), "The on-device model is unavailable: no on-device language model is installed on this system");
    EXPECT_EQ(backend.contextTokens(), 4096);
}

} // namespace
