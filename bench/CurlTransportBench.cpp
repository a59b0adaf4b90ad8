// Collecting the header fields of one reply through the system transport, against the
// stand-in, for replies of more and more fields (short ones, up to the 300 KB of header
// lines the client takes). Counts the calling thread's processor time only
// (CLOCK_THREAD_CPUTIME_ID): the stand-in writes the reply on its own threads, while libcurl
// and the collecting run on this one. Linear collecting keeps the time per field flat.

#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/ServerStandIn.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// `fields` fields: three of every four distinct, every fourth one name repeated.
StandInReply manyFields(int fields)
{
    StandInReply reply = StandInReply::text(200, "ok");
    for (int i = 0; i < fields; ++i) {
        if (i % 4 == 3)
            reply.headers.emplace_back("s", std::to_string(i));
        else
            reply.headers.emplace_back("f" + std::to_string(i), "1");
    }
    return reply;
}

void BM_CollectHeaderFields(benchmark::State& state)
{
    const int fields = static_cast<int>(state.range(0));
    ServerStandIn server;
    server.start();
    server.setDefault(manyFields(fields));
    CurlTransport transport;
    HTTPRequest request;
    request.url = server.url("many");
    for (auto _ : state) {
        const double before = threadSeconds();
        HTTPReply reply = transport.send(request, {});
        state.SetIterationTime(threadSeconds() - before);
        benchmark::DoNotOptimize(reply);
    }
    state.counters["fields"] = fields;
    state.counters["per_field"] =
        benchmark::Counter(static_cast<double>(fields), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CollectHeaderFields)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(24000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
