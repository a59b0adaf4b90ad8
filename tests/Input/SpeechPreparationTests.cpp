/*
 * Checks what happens before any audio is decoded: finding the user's locale, choosing a model for
 * the language and fetching that model if needed. Most tests call makeTranscriber with a scripted
 * engine whose availability, installation and failures are set beforehand, then compare the
 * result, the error and the progress reports. For downloads, SteppedSleep and Reports work as a
 * pair: one lets the watcher take a single step, the other waits until that step has been
 * reported. This makes the order of reports exact without real delays.
 */
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Speech/PocketSphinxEngine.h"
#include "BrevitorKit/Platform/Speech/SpeechLocale.h"
#include "support/ScriptedSpeechEngine.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

using Environment = std::map<std::string, std::string>;

EnvironmentLookup lookup(Environment environment)
{
    // The closure owns a copy of the map, so it may be built from a temporary. A variable set to
    // an empty string is returned as such, distinct from one that is missing.
    return [environment](const std::string& name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
}

// Progress reports, from any thread.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TranscriptionProgress> seen;

    SpeechTranscribing::Progress callback()
    {
        return [this](const TranscriptionProgress& progress) {
            std::lock_guard lock(mutex);
            seen.push_back(progress);
            changed.notify_all();
        };
    }
    // A test that fails must not hang: the wait is bounded far beyond any real need.
    void waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // Counts all reports since the start, not those since the last wait, so a report that came
        // early is not missed. A timeout leaves only this function, and the test goes on.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.size() >= count; }));
    }
    std::vector<TranscriptionProgress> all()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// A sleep that returns only when the test lets one more pass through, or throws Cancelled
// when its token stops.
struct SteppedSleep {
    // The state is held by shared pointers because the sleep function captures a copy of this
    // struct; pass() on the original must still reach the copy.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable_any> changed = std::make_shared<std::condition_variable_any>();
    std::shared_ptr<int> allowed = std::make_shared<int>(0);
    // Passes used up so far. A sleeper may go on while taken is below allowed, so a pass granted
    // before anyone sleeps is kept for the next sleep.
    std::shared_ptr<int> taken = std::make_shared<int>(0);

    Sleep sleep()
    {
        return [*this](double seconds, std::stop_token token) {
            EXPECT_EQ(seconds, 0.5);
            std::unique_lock lock(*mutex);
            // Waiting with a stop token returns the predicate's value, so false means that the
            // token stopped while no pass was left.
            if (!changed->wait(lock, token, [&] { return *taken < *allowed; })) throw Cancelled();
            ++*taken;
        };
    }
    void pass()
    {
        std::lock_guard lock(*mutex);
        ++*allowed;
        changed->notify_all();
    }
};

TEST(SpeechLocale, TheCurrentLocaleComesFromTheEnvironment)
{
    struct Case {
        Environment environment;
        std::string expected;
    };
    // LC_ALL comes before LC_MESSAGES and LANG, and an empty value is skipped as if unset. The
    // encoding and the modifier are cut off, so fr_FR@euro gives fr_FR. C, POSIX and an empty
    // environment fall back to en-US.
    const std::vector<Case> cases = {
        {{{"LANG", "en_GB.UTF-8"}}, "en_GB"},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "en_GB"}}, "de_DE"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "fr_FR@euro"}, {"LANG", "en_GB"}}, "fr_FR"},
        {{{"LANG", "C"}}, "en-US"},
        {{{"LANG", "C.UTF-8"}}, "en-US"},
        {{{"LC_ALL", "POSIX"}}, "en-US"},
        {{}, "en-US"},
    };
    for (const Case& testCase : cases) EXPECT_EQ(SpeechLocale::current(lookup(testCase.environment)), testCase.expected);
}

TEST(SpeechPreparation, EnglishLocalesAreServedByUSEnglishAndOthersAreNamedInTheUsersLanguage)
{
    struct Case {
        std::string current; // LANG
        std::optional<std::string> language;
        std::string expected; // the locale, or the failure's message
    };
    // A requested language wins over the locale, so English works for a German user. The failure
    // names the language in the user's own: Deutsch (Deutschland) under de_DE, but German under
    // en_GB. A code without a known name, such as xx, is shown as it is.
    const std::vector<Case> cases = {
        {"en_GB.UTF-8", std::nullopt, "en-US"},
        {"C", std::nullopt, "en-US"},
        {"de_DE.UTF-8", std::nullopt, "Transcribing Deutsch (Deutschland) isn't supported yet."},
        {"de_DE.UTF-8", "en", "en-US"},
        {"en_GB.UTF-8", "en-US", "en-US"},
        {"en_GB.UTF-8", "en_GB", "en-US"},
        {"en_GB.UTF-8", "de", "Transcribing German isn't supported yet."},
        {"C", "xx", "Transcribing xx isn't supported yet."},
    };
    for (const Case& testCase : cases) {
        const PocketSphinxTranscriber speech(std::make_shared<PocketSphinxEngine>(), systemSleep,
            [&] { return SpeechLocale::current(lookup({{"LANG", testCase.current}})); });
        std::string outcome;
        bool reported = false;
        try {
            outcome = speech.makeTranscriber(testCase.language, [&](const TranscriptionProgress&) { reported = true; }, {}).locale;
        } catch (const InputError& error) {
            EXPECT_EQ(error.kind(), InputError::Kind::unsupportedSpeechLanguage);
            outcome = error.what();
        }
        EXPECT_EQ(outcome, testCase.expected) << testCase.current << " " << testCase.language.value_or("none");
        EXPECT_FALSE(reported) << "the model is installed";
    }
}

TEST(SpeechPreparation, AnEngineThatCantTranscribeFailsFirst)
{
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    engine->available = false;
    const PocketSphinxTranscriber speech(engine, systemSleep, [] { return std::string("en_GB"); });
    EXPECT_THROW(
        {
            try {
                speech.makeTranscriber("en", {}, {});
            } catch (const InputError& error) {
                EXPECT_EQ(error, InputError::transcriptionUnavailable());
                // Thrown again so that EXPECT_THROW sees it; the inner catch is there to compare
                // the whole error and not just its type.
                throw;
            }
        },
        InputError);
    // Availability is checked before the engine is asked about any locale.
    EXPECT_TRUE(engine->askedLocales.empty());
}

TEST(SpeechPreparation, ADownloadReportsEachWatcherPassUntilItEnds)
{
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    engine->installation = std::make_shared<ScriptedInstallation>();
    SteppedSleep sleep;
    Reports reports;
    const PocketSphinxTranscriber speech(engine, sleep.sleep(), [] { return std::string("en_GB"); });
    // Runs on another thread because the preparation blocks until the download ends, while this
    // one steps it. The future is declared last, so its destructor joins that thread before the
    // sleep and the reports go away.
    auto prepared = std::async(std::launch::async, [&] { return speech.makeTranscriber(std::nullopt, reports.callback(), {}); });

    reports.waitFor(2); // at once, then the watcher's first pass while nothing has arrived
    // The fraction is set before the pass is granted, because the watcher reports it as soon as it
    // wakes; the other order could report the old value.
    engine->installation->fraction = 0.25;
    sleep.pass();
    reports.waitFor(3);
    engine->installation->fraction = 0.5;
    sleep.pass();
    reports.waitFor(4);
    // No pass is granted here, so the watcher is still asleep. The preparation must end all the
    // same, without waiting for another step and without a further report.
    engine->installation->finish();
    const auto result = prepared.get();

    EXPECT_EQ(result.locale, "en-US");
    EXPECT_EQ(result.module, SpeechModule{"en-US"});
    EXPECT_EQ(reports.all(), (std::vector<TranscriptionProgress>{TranscriptionProgress::downloadingModel(),
                                 TranscriptionProgress::downloadingModel(), TranscriptionProgress::downloadingModel(0.25),
                                 TranscriptionProgress::downloadingModel(0.5)}));
    // The engine is asked with the user's own locale, en_GB, and its answer, en-US, is what the
    // result carries.
    EXPECT_EQ(engine->askedLocales, std::vector<std::string>{"en_GB"});
}

TEST(SpeechPreparation, FailedAndCancelledDownloads)
{
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>();
        engine->installation = std::make_shared<ScriptedInstallation>();
        // The installation has already failed before the preparation starts, and its message must
        // arrive inside the InputError.
        engine->installation->finish("The network is down.");
        const PocketSphinxTranscriber speech(engine, [](double, std::stop_token) {}, [] { return std::string("en_GB"); });
        try {
            speech.makeTranscriber(std::nullopt, {}, {});
            ADD_FAILURE() << "prepared";
        } catch (const InputError& error) {
            EXPECT_EQ(error, InputError::speechModelUnavailable("The network is down."));
        }
    }
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>();
        // Here the request for an installation fails, so no download begins and no progress may be
        // reported.
        engine->requestFailure = "No catalogue.";
        const PocketSphinxTranscriber speech(engine, systemSleep, [] { return std::string("en_GB"); });
        Reports reports;
        try {
            speech.makeTranscriber(std::nullopt, reports.callback(), {});
            ADD_FAILURE() << "prepared";
        } catch (const InputError& error) {
            EXPECT_EQ(error, InputError::speechModelUnavailable("No catalogue."));
        }
        EXPECT_TRUE(reports.all().empty());
    }
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>();
        engine->installation = std::make_shared<ScriptedInstallation>();
        SteppedSleep sleep;
        Reports reports;
        const PocketSphinxTranscriber speech(engine, sleep.sleep(), [] { return std::string("en_GB"); });
        std::stop_source stop;
        auto prepared = std::async(std::launch::async, [&] { speech.makeTranscriber(std::nullopt, reports.callback(), stop.get_token()); });
        // Two reports mean that the watcher has made its first pass and has no more to take, so
        // the stop arrives in the middle of a download that would otherwise never end.
        reports.waitFor(2);
        stop.request_stop();
        EXPECT_THROW(prepared.get(), Cancelled);
    }
}

TEST(SpeechPreparation, AMissingModelFolderDownloadsNothing)
{
    const PocketSphinxTranscriber speech(std::make_shared<PocketSphinxEngine>("/nonexistent/model"), systemSleep,
        [] { return std::string("en_GB"); });
    Reports reports;
    try {
        speech.makeTranscriber(std::nullopt, reports.callback(), {});
        FAIL() << "prepared";
    } catch (const InputError& error) {
        EXPECT_EQ(error.kind(), InputError::Kind::speechModelUnavailable);
        // The message has to name the package that holds the model, so that the user knows what to
        // install.
        EXPECT_NE(error.value().find("pocketsphinx-en-us"), std::string::npos) << error.value();
    }
    ASSERT_FALSE(reports.all().empty());
    // The download report is made before the attempt, so it appears even though the attempt then
    // fails.
    EXPECT_EQ(reports.all().front(), TranscriptionProgress::downloadingModel());
    EXPECT_TRUE(PocketSphinxEngine().isInstalled()) << "the model of the Debian package";
}

} // namespace
