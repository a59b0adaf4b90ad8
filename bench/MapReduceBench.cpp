// Summarising a generated three-hour meeting transcript (about 200,000 estimated tokens)
// through the server backend and the system transport, against the stand-in answering at
// once. Measures the client's own processor time: the stand-in runs on its own threads in
// this process, so only the calling thread's CPU time is counted (CLOCK_THREAD_CPUTIME_ID);
// the summariser, the server backend and libcurl all run on that thread.
// Target: under 2 ms of client time per call.

#include "support/GeneratedText.h"
#include "BrevitorKit/Summary/MapReduceBrevitor.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "BrevitorKit/Summary/TokenEstimate.h"
#include "support/ServerStandIn.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// Returns a running reading, not a duration, so callers subtract two readings, and both must be
// taken on the same thread because each thread has its own clock. Time spent blocked, such as
// waiting for a reply, does not advance it.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds are both brought to milliseconds: 2 s and 500,000 ns give 2000.5.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Speaker paragraphs in the timestamped transcript form ("[1:02:03] Speaker 2: ..."),
// joined by blank lines, spread evenly over three hours.
const std::string& meetingTranscript()
{
    // Built on the first call and kept for the life of the process, so later calls cost nothing
    // and references to it stay valid. The generator starts from a fixed seed and is drawn from in
    // a fixed order; adding or moving a draw changes the text after it.
    static const std::string text = [] {
        const auto& words = Testing::meetingWords();
        constexpr int paragraphs = 850;
        // Integer division gives 12 s per paragraph, so the last one, p = 849, starts at 10,188 s
        // and is stamped 2:49:48.
        constexpr int secondsEach = 3 * 3600 / paragraphs;
        Testing::TextGenerator random(7);
        std::string text;
        for (int p = 0; p < paragraphs; ++p) {
            const int start = p * secondsEach;
            char stamp[48];
            std::snprintf(stamp, sizeof stamp, "[%d:%02d:%02d] Speaker %u: ", start / 3600, start / 60 % 60,
                start % 60, 1 + random.next(5));
            if (p > 0) text += "\n\n";
            text += stamp;
            const auto sentences = 8 + random.next(6);
            for (std::uint32_t s = 0; s < sentences; ++s) {
                const auto count = 8 + random.next(14);
                for (std::uint32_t w = 0; w < count; ++w) {
                    // A copy, because the first letter may be changed below and the shared word
                    // list must stay as it is.
                    std::string word = words[random.next(static_cast<std::uint32_t>(words.size()))];
                    // Plain ASCII arithmetic, which needs a non-empty word starting with a
                    // lower-case letter: 'm' becomes 'M'.
                    if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
                    else text += ' ';
                    text += word;
                }
                text += random.next(6) == 0 ? "?" : ".";
                // The space goes only between sentences, so no paragraph ends in a blank.
                if (s + 1 < sentences) text += ' ';
            }
        }
        return text;
    }();
    return text;
}

// Passes every call on and counts the calling thread's CPU time spent inside it.
class MeteredBackend : public LLMBackend {
public:
    explicit MeteredBackend(std::shared_ptr<LLMBackend> inner) : inner_(std::move(inner)) {}

    std::string name() const override { return inner_->name(); }
    std::int64_t contextTokens() const override { return inner_->contextTokens(); }
    LLMResponse complete(const LLMRequest& request, std::stop_token token) override
    {
        const double before = threadMilliseconds();
        auto response = inner_->complete(request, token);
        // Added up only when the inner call returns; if it throws, neither this sum nor the count
        // changes. Both are plain fields without locking, so calls must not overlap on several
        // threads.
        milliseconds += threadMilliseconds() - before;
        ++calls;
        return response;
    }

    double milliseconds = 0;
    std::int64_t calls = 0;

private:
    std::shared_ptr<LLMBackend> inner_;
};

// Sums over all iterations, divided only when reported. The time in calls is part of the client
// time, while chunking is timed in a separate pass and is not added to it.
struct Totals {
    double chunkingMilliseconds = 0;
    double clientMilliseconds = 0;
    double inCallsMilliseconds = 0;
    std::int64_t calls = 0;
    std::int64_t runs = 0;
};
// Kept outside the benchmark function because the library may call that function several times
// while settling on an iteration count; the sums carry on across those calls.
Totals totals;

void SummarizeMeeting(benchmark::State& state)
{
    const auto& text = meetingTranscript();
    ServerStandIn server;
    server.start();
    // About 300 words of notes for every step, as the server would write them.
    std::string notes;
    while (notes.size() < 1800) notes += "The team reviewed the quarter plan and agreed on the launch schedule. ";
    // The loop above stops at 26 copies of a 70-byte sentence, so notes holds 1,820 bytes, or 312
    // words. The reply is the same whatever the request contains.
    server.setDefault(StandInReply::json(200,
        {{"text", notes}, {"usage", {{"input_tokens", 90000}, {"output_tokens", 400}}}, {"route", "standard"}}));

    auto proxy = std::make_shared<ProxyBackend>(server.baseURL(), "bench-key", ProxyBackend::defaultMaxChunkTokens, 2,
        std::make_shared<CurlTransport>(), systemSleep);
    // Held here as well as by the summariser, so that the time it gathers can be read after each
    // run.
    auto metered = std::make_shared<MeteredBackend>(proxy);
    const MapReduceBrevitor brevitor(metered, std::nullopt, SummaryStyle::meeting, 16000);

    for (auto _ : state) {
        // The summariser's own first step, timed on its own, outside the run.
        state.PauseTiming();
        const double beforeChunking = threadMilliseconds();
        benchmark::DoNotOptimize(brevitor.chunker().chunks(text).size());
        totals.chunkingMilliseconds += threadMilliseconds() - beforeChunking;
        state.ResumeTiming();

        // Cleared before each run, so that what is added to the totals below belongs to this run
        // alone.
        metered->milliseconds = 0;
        metered->calls = 0;
        const double before = threadMilliseconds();
        auto result = brevitor.summarize(text, {}, {});
        const double spent = threadMilliseconds() - before;
        benchmark::DoNotOptimize(result.text.data());
        totals.clientMilliseconds += spent;
        totals.inCallsMilliseconds += metered->milliseconds;
        totals.calls += result.calls;
        totals.runs += 1;
    }
    server.stop();

    const double calls = static_cast<double>(totals.calls);
    state.counters["calls_per_run"] = calls / static_cast<double>(totals.runs);
    state.counters["client_ms_per_call"] = totals.clientMilliseconds / calls;
    state.counters["in_backend_ms_per_call"] = totals.inCallsMilliseconds / calls;
    state.counters["client_ms_per_run"] = totals.clientMilliseconds / static_cast<double>(totals.runs);
}

BENCHMARK(SummarizeMeeting)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left over ends the program
    // before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // No run happens when, for example, a filter matches nothing; leaving here avoids dividing by
    // zero below.
    if (totals.runs == 0) return 0;

    const double calls = static_cast<double>(totals.calls);
    const double runs = static_cast<double>(totals.runs);
    std::printf("\nTranscript: %zu bytes, %lld estimated tokens, %.0f calls per summary\n", meetingTranscript().size(),
        static_cast<long long>(TokenEstimate::tokens(meetingTranscript())), calls / runs);
    std::printf("Client CPU time (calling thread), averaged over %lld summaries:\n",
        static_cast<long long>(totals.runs));
    std::printf("  in total per summary       %8.3f ms\n", totals.clientMilliseconds / runs);
    std::printf("  per call                   %8.3f ms (target under 2 ms)\n", totals.clientMilliseconds / calls);
    std::printf("  of which inside the calls  %8.3f ms per call (server backend and transport)\n",
        totals.inCallsMilliseconds / calls);
    // A difference of two measured sums: 50 ms of client time with 30 ms inside the calls would
    // print 20 ms for one summary.
    std::printf("  outside the calls          %8.3f ms per summary (chunking, prompts, bookkeeping)\n",
        (totals.clientMilliseconds - totals.inCallsMilliseconds) / runs);
    std::printf("    of which chunking        %8.3f ms per summary\n", totals.chunkingMilliseconds / runs);
    return 0;
}
