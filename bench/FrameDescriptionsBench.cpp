// A three-hour recording's 2,160 chosen moments (and a quarter of them) described over the real
// client and transport, against the server stand-in answering at once, two batches in flight:
// the rise of peak memory for each count against the size of one batch of pictures, and the
// client's processor time per batch against one Base64 encoding of that batch's bytes, measured
// on the same thread right after. The stand-in runs in a process of its own, so that the
// memory measured is the client's alone.
#include "BrevitorKit/Capture/FrameDescriptions.h"
#include "BrevitorKit/Capture/ProxyFrameDescriber.h"
#include "BrevitorKit/Common/Base64.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Platform/JPEG/JPEGEncoder.h"
#include "support/ServerStandIn.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace BrevitorKit;

namespace {

constexpr std::size_t recordingMoments = 2160;
constexpr std::size_t distinctPictures = 24;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) * 1024;
    return 0;
}

// Returns freed memory to the system and starts the peak afresh from what is resident now.
double resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKilobytes("VmHWM");
}

// A screen-like 512 × 288 picture: flat panels, a gradient and noisy detail where text would be.
std::vector<std::uint8_t> screenJPEG(std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(0, 255);
    const int width = 512, height = 288;
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &bytes[(std::size_t(y) * width + x) * 4];
            const bool textArea = x > 40 && x < 470 && y > 60 && y < 250 && (y / 12) % 2 == 0;
            const int base = textArea ? (noise(random) > 128 ? 20 : 235) : 200 + (x + int(seed) * 7) % 40;
            pixel[0] = std::uint8_t(base);
            pixel[1] = std::uint8_t(textArea ? base : base - 30 + y / 10);
            pixel[2] = std::uint8_t(textArea ? base : 120 + y / 3);
            pixel[3] = 255;
        }
    }
    return *JPEGEncoder::encode(Image(width, height, std::size_t(width) * 4, std::move(bytes)), 512, 0.7);
}

struct Recording {
    Testing::TemporaryFolder folder;
    VisualTimeline timeline;
    Transcript transcript;
    double averageJPEG = 0;

    Recording()
    {
        std::vector<std::vector<std::uint8_t>> pictures;
        double total = 0;
        for (std::size_t index = 0; index < distinctPictures; ++index) pictures.push_back(screenJPEG(std::uint32_t(index)));
        timeline.folder = folder.path();
        for (std::size_t index = 0; index < recordingMoments; ++index) {
            const double time = 5.0 * double(index);
            char name[32];
            std::snprintf(name, sizeof name, "%08.2f.jpg", time);
            const auto& jpeg = pictures[index % distinctPictures];
            std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
            total += double(jpeg.size());
            timeline.moments.push_back({time, FrameDecision::Use::describe, "Quarterly results\nRevenue 12.4\nCosts 8.1", folder / name});
            transcript.segments.push_back({time, time + 4.5, "A sentence spoken while this screen was shown.", std::nullopt});
        }
        averageJPEG = total / double(recordingMoments);
    }

    VisualTimeline first(std::size_t count) const
    {
        VisualTimeline part = timeline;
        part.moments.resize(count);
        return part;
    }
};

const Recording& recording()
{
    static const Recording made;
    return made;
}

// The stand-in in a child process, started before this process has any thread of its own.
class StandInProcess {
public:
    StandInProcess()
    {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0) throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("no fork");
        if (pid_ == 0) {
            close(ready[0]);
            close(hold[1]);
            Testing::ServerStandIn server;
            server.countBodiesOnly(true);
            server.setDefault(Testing::StandInReply::json(200, {{"descriptions", {{{"time", 1}, {"text", "A table of results."}}}}}));
            server.start();
            const int port = server.port();
            if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
            char ignored;
            while (read(hold[0], &ignored, 1) > 0) {
            }
            const std::size_t count = server.requestCount();
            server.stop();
            if (write(ready[1], &count, sizeof count) != sizeof count) _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        ready_ = ready[0];
        hold_ = hold[1];
        int port = 0;
        if (read(ready_, &port, sizeof port) != sizeof port) throw std::runtime_error("the stand-in did not start");
        baseURL = "http://127.0.0.1:" + std::to_string(port);
    }

    // Stops the stand-in; the number of requests it answered.
    std::size_t stop()
    {
        close(hold_);
        std::size_t count = 0;
        if (read(ready_, &count, sizeof count) != sizeof count) count = 0;
        close(ready_);
        waitpid(pid_, nullptr, 0);
        return count;
    }

    std::string baseURL;

private:
    pid_t pid_ = -1;
    int ready_ = -1, hold_ = -1;
};

// The real describer, timed on each batch's thread: one Base64 encoding of the batch's bytes,
// then the describing; the client's time is the describing and whatever the thread did since
// its last mark (its start, for a thread of its own: reading the files, the context).
class TimedDescriber final : public FrameDescribing {
public:
    explicit TimedDescriber(ProxyFrameDescriber inner) : inner_(std::move(inner)) {}

    std::vector<FrameDescription> describe(
        std::vector<FrameToDescribe> frames, const std::string& context, std::stop_token token) override
    {
        thread_local double mark = 0;
        const double start = threadSeconds();
        std::string reference;
        for (const auto& frame : frames) {
            reference.clear();
            Base64::append(reference, frame.jpeg);
            benchmark::DoNotOptimize(reference.data());
        }
        const double encoded = threadSeconds();
        auto result = inner_.describe(std::move(frames), context, token);
        const double described = threadSeconds();
        std::lock_guard lock(mutex_);
        clientSeconds += (start - mark) + (described - encoded);
        encodingSeconds += encoded - start;
        ++batches;
        mark = described;
        return result;
    }

    std::mutex mutex_;
    double clientSeconds = 0, encodingSeconds = 0;
    std::size_t batches = 0;

private:
    ProxyFrameDescriber inner_;
};

void DescribeMoments(benchmark::State& state)
{
    const Recording& made = recording();
    const std::size_t count = std::size_t(state.range(0));
    const VisualTimeline timeline = made.first(count);
    const double batchBytes = made.averageJPEG * double(FrameDescriptions::groupSize);

    for (auto _ : state) {
        StandInProcess server;
        auto transport = std::make_shared<CurlTransport>();
        // The transport's and the threads' first use is over before the measure starts.
        {
            TimedDescriber warmUp(ProxyFrameDescriber(server.baseURL, "key", transport));
            FrameDescriptions::describe(made.first(3 * FrameDescriptions::groupSize), made.transcript, warmUp, 2, systemSleep, {});
        }
        TimedDescriber describer(ProxyFrameDescriber(server.baseURL, "key", transport));

        const double baseline = resetPeak();
        const auto descriptions = FrameDescriptions::describe(timeline, made.transcript, describer, 2, systemSleep, {});
        const double rise = statusKilobytes("VmHWM") - baseline;
        const std::size_t requests = server.stop() - 3;

        const double ratio = describer.clientSeconds / describer.encodingSeconds;
        std::printf("%zu moments: %zu requests, %zu descriptions; one batch of pictures %.0f kB\n", count,
            requests, descriptions.size(), batchBytes / 1e3);
        std::printf("  peak memory rise %.2f MB = %.2f batches of pictures (target below 4)\n", rise / 1e6, rise / batchBytes);
        std::printf("  client processor time per batch %.3f ms = %.2f Base64 encodings of its bytes (%.3f ms; target at most 3)\n",
            describer.clientSeconds / double(describer.batches) * 1e3, ratio,
            describer.encodingSeconds / double(describer.batches) * 1e3);
        state.counters["rise_batches"] = rise / batchBytes;
        state.counters["cpu_to_base64"] = ratio;
    }
}
BENCHMARK(DescribeMoments)->Arg(540)->Arg(2160)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
