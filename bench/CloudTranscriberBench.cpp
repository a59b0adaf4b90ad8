// An hour of speech-like sound through a cloud transcriber with the recording settings, over
// the real client and transport to the server stand-in answering each piece after 1 s: the
// rise of peak memory after 30 and 60 minutes, and append's processor time against one
// memcpy of the same float samples in the same run.
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/ServerStandIn.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <time.h>

using namespace BrevitorKit;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t chunkFrames = 1600; // 0.1 s
// 600 chunks of 1600 frames are 960,000 frames, one minute at 16,000 a second.
constexpr std::int64_t chunksPerMinute = 600;
// 6.4 million bytes, the unit in which both memory rises are reported. The 200 repeats the limit
// handed to the transcriber below and the length of the memcpy's sink, so the three change
// together.
constexpr double longestPieceBytes = 200.0 * 32000;

// A minute of speech-like chunks, repeated through the hour: bursts of 2 to 6 s of voiced
// sound at syllable rate, pauses of 0.3 to 1 s near silence.
std::vector<PCMBuffer> minuteOfSpeech()
{
    // The fixed seed feeds each run the same random sequence.
    std::mt19937 random(7);
    // Both ranges count chunks of 0.1 s, so 20 to 60 chunks give a burst of 2 to 6 s.
    std::uniform_int_distribution<int> burst(20, 60), pause(3, 10);
    std::normal_distribution<float> noise(0, 1);
    std::vector<PCMBuffer> chunks;
    // Runs on across chunks, so the sines don't jump at a chunk's edge. Their frequencies are
    // whole hertz, so they also meet when the minute repeats.
    std::int64_t frame = 0;
    while (std::int64_t(chunks.size()) < chunksPerMinute) {
        const int loud = burst(random), quiet = pause(random);
        // The second condition cuts the last burst or pause short, so that the minute holds
        // exactly 600 chunks.
        for (int i = 0; i < loud + quiet && std::int64_t(chunks.size()) < chunksPerMinute; ++i) {
            auto buffer = *PCMBuffer::make(PCMFormat::speech(), chunkFrames);
            buffer.setFrameLength(chunkFrames);
            float* samples = buffer.floatChannelData(0);
            for (std::int64_t n = 0; n < chunkFrames; ++n, ++frame) {
                const double t = double(frame) / 16000;
                if (i < loud) {
                    // Swings between 0 and 1 four times a second and scales the voice.
                    const double syllable = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
                    const double voice = std::sin(2 * std::numbers::pi * 140 * t) + 0.5 * std::sin(2 * std::numbers::pi * 420 * t)
                        + 0.25 * std::sin(2 * std::numbers::pi * 1100 * t);
                    samples[n] = float(0.12 * syllable * voice + 0.01 * noise(random));
                } else {
                    samples[n] = 0.001f * noise(random);
                }
            }
            chunks.push_back(std::move(buffer));
        }
    }
    return chunks;
}

// The highest resident memory of the whole process so far, in bytes; the kernel gives it in kB. It
// is a high-water mark, so memory freed later doesn't lower it. Returns 0 if the field is not
// found.
double peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    return 0;
}

// Processor time of the calling thread alone: work on other threads and time spent blocked don't
// count.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void HourOfRecording(benchmark::State& state)
{
    const std::vector<PCMBuffer> minute = minuteOfSpeech();
    // The memcpy's sink is as large as the transcriber's longest piece.
    std::vector<float> sink(std::size_t(200 * 16000));

    for (auto _ : state) {
        Testing::ServerStandIn server;
        server.countBodiesOnly(true);
        server.setDefault(Testing::StandInReply::json(200,
                              {{"segments", {{{"start", 0}, {"end", 1}, {"text", "Words of the piece."}}}}})
                              .after(1000ms));
        server.start();
        auto client = std::make_shared<ProxyTranscriptionClient>(server.baseURL(), "key", std::make_shared<CurlTransport>());
        auto transcriber = CloudTranscriber::make(client, {150, 200, 0.01f});

        const double baseline = peakResidentBytes();
        double rise30 = 0, appendSeconds = 0, copySeconds = 0;
        std::size_t sinkOffset = 0;
        for (std::int64_t index = 0; index < 60 * chunksPerMinute; ++index) {
            const PCMBuffer& buffer = minute[std::size_t(index % chunksPerMinute)];
            // The samples repeat each minute but the position goes on: chunk 600 reuses the first
            // buffer at frame 960,000.
            const AudioChunk chunk(buffer, index * chunkFrames);
            // Waits outside the timed stretch, so that only append itself is set against the
            // memcpy.
            transcriber->waitForRoom({});
            double before = threadSeconds();
            transcriber->append(chunk);
            double after = threadSeconds();
            appendSeconds += after - before;

            // The sink holds 2000 chunks exactly, so the offset goes back to 0 after each 200 s of
            // sound.
            if (sinkOffset + chunkFrames > sink.size()) sinkOffset = 0;
            before = threadSeconds();
            std::memcpy(sink.data() + sinkOffset, buffer.floatChannelData(0), chunkFrames * sizeof(float));
            // Keeps the compiler from dropping a copy that nothing reads.
            benchmark::ClobberMemory();
            after = threadSeconds();
            copySeconds += after - before;
            sinkOffset += chunkFrames;

            if (index + 1 == 30 * chunksPerMinute) rise30 = peakResidentBytes() - baseline;
        }
        // Read before finish, so whatever memory finish takes is left out.
        const double rise60 = peakResidentBytes() - baseline;
        const Transcript transcript = transcriber->finish(std::nullopt, {}, {});
        const std::size_t pieces = server.requestCount();

        std::printf("pieces uploaded: %zu, failed: %lld, segments: %zu\n", pieces,
            static_cast<long long>(transcriber->failedPieces()), transcript.segments.size());
        std::printf("peak memory rise after 30 min: %.1f MB (%.2f longest pieces)\n", rise30 / 1e6, rise30 / longestPieceBytes);
        // About 100 % means that the second half hour needed no more memory than the first.
        std::printf("peak memory rise after 60 min: %.1f MB (%.2f longest pieces), %.1f %% of the 30-minute rise\n",
            rise60 / 1e6, rise60 / longestPieceBytes, rise30 > 0 ? 100 * rise60 / rise30 : 0.0);
        std::printf("append over the hour: %.3f s of processor time; memcpy of the same samples: %.3f s; ratio %.2f\n",
            appendSeconds, copySeconds, appendSeconds / copySeconds);
        state.counters["rise30_pieces"] = rise30 / longestPieceBytes;
        state.counters["rise60_pieces"] = rise60 / longestPieceBytes;
        state.counters["append_to_memcpy"] = appendSeconds / copySeconds;
    }
}
// One iteration is the whole hour. The peak is not reset between iterations, so a second one would
// start from the first one's peak and show too small a rise.
BENCHMARK(HourOfRecording)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
