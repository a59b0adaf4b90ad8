#include "BrevitorKit/Capture/FrameDescriptions.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace BrevitorKit::FrameDescriptions {

namespace {

// A moment whose picture could be read when the describing began.
// Points into the timeline, so that a long recording's list costs little.
struct Candidate {
    double time = 0;
    const std::filesystem::path* file = nullptr;
    const std::string* text = nullptr;
};

// A regular file that opens for reading. Only checked here: the bytes are read when the
// batch starts, so that a long recording's pictures are never all in memory at once.
bool isReadable(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

std::optional<std::vector<std::uint8_t>> contents(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size < 0) return std::nullopt;
    stream.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

// The batch's pictures as their files hold them now; a file gone since the start is left out.
std::vector<FrameToDescribe> frames(std::span<const Candidate> candidates)
{
    std::vector<FrameToDescribe> read;
    read.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        if (auto bytes = contents(*candidate.file)) read.push_back(FrameToDescribe{candidate.time, std::move(*bytes), *candidate.text});
    }
    return read;
}

// One batch: its context, one call and one retry, each given the pictures read afresh, since the
// describer lets them go as it encodes them. Every failure is swallowed; once the token stops
// nothing more is sent.
std::vector<FrameDescription> runBatch(std::span<const Candidate> candidates, const std::optional<Transcript>& transcript,
    FrameDescribing& describer, const Sleep& sleep, const std::stop_token& token) noexcept
{
    try {
        auto batch = frames(candidates);
        if (batch.empty() || token.stop_requested()) return {};
        const std::string batchContext = context(batch, transcript);
        try {
            return describer.describe(std::move(batch), batchContext, token);
        } catch (...) {
        }
        if (token.stop_requested()) return {};
        try {
            sleep(retryWait, token);
        } catch (...) {
        }
        if (token.stop_requested()) return {};
        batch = frames(candidates);
        if (batch.empty()) return {};
        return describer.describe(std::move(batch), batchContext, token);
    } catch (...) {
        return {};
    }
}

// Earlier first; a time that is not a number goes last.
bool earlier(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

} // namespace

std::vector<FrameDescription> describe(const VisualTimeline& timeline, const std::optional<Transcript>& transcript,
    FrameDescribing& describer, int concurrency, const Sleep& sleep, std::stop_token token)
{
    std::vector<Candidate> candidates;
    for (const auto& moment : timeline.moments) {
        if (moment.use != FrameDecision::Use::describe || !moment.imageURL || !isReadable(*moment.imageURL)) continue;
        candidates.push_back(Candidate{moment.time, &*moment.imageURL, &moment.text});
    }
    const std::size_t batches = (candidates.size() + groupSize - 1) / groupSize;
    // No more workers than batches, however many the caller allows.
    const std::size_t slots = std::min(static_cast<std::size_t>(std::max(1, concurrency)), batches);

    // Workers hand their results to the calling thread, which collects them in finishing
    // order and starts the next batch in the finished one's slot.
    std::mutex mutex;
    std::condition_variable finishedOne;
    std::deque<std::pair<std::size_t, std::vector<FrameDescription>>> finished;
    std::vector<std::jthread> workers(slots);

    std::vector<FrameDescription> collected;
    std::size_t next = 0, inFlight = 0;
    std::vector<std::size_t> freeSlots;
    for (std::size_t slot = slots; slot > 0; --slot) freeSlots.push_back(slot - 1);

    while (true) {
        while (!freeSlots.empty() && next < batches && !token.stop_requested()) {
            const std::size_t first = next * groupSize;
            const std::span<const Candidate> batch(
                candidates.data() + first, std::min(groupSize, candidates.size() - first));
            ++next;
            const std::size_t slot = freeSlots.back();
            try {
                workers[slot] = std::jthread([&, batch, slot] {
                    nameThisThread("Describing");
                    auto result = runBatch(batch, transcript, describer, sleep, token);
                    std::lock_guard guard(mutex);
                    finished.emplace_back(slot, std::move(result));
                    finishedOne.notify_one();
                });
            } catch (const std::system_error&) {
                // No thread to be had: this batch runs here.
                auto result = runBatch(batch, transcript, describer, sleep, token);
                collected.insert(collected.end(), result.begin(), result.end());
                continue;
            }
            freeSlots.pop_back();
            ++inFlight;
        }
        if (inFlight == 0) break;
        std::pair<std::size_t, std::vector<FrameDescription>> done;
        {
            std::unique_lock lock(mutex);
            finishedOne.wait(lock, [&] { return !finished.empty(); });
            done = std::move(finished.front());
            finished.pop_front();
        }
        // The worker has handed over its result; joining it now keeps no finished thread around.
        workers[done.first].join();
        freeSlots.push_back(done.first);
        --inFlight;
        collected.insert(collected.end(), std::make_move_iterator(done.second.begin()),
            std::make_move_iterator(done.second.end()));
    }

    std::stable_sort(collected.begin(), collected.end(),
        [](const FrameDescription& a, const FrameDescription& b) { return earlier(a.time, b.time); });
    return collected;
}

std::string context(const std::vector<FrameToDescribe>& batch, const std::optional<Transcript>& transcript)
{
    if (!transcript || batch.empty()) return {};
    const double from = batch.front().time - contextSeconds;
    const double to = batch.back().time + contextSeconds;
    const auto inside = [&](double time) { return time >= from && time <= to; };
    const auto names = transcript->speakerNames();
    std::string text;
    for (const auto& segment : transcript->segments) {
        if (!inside(segment.start) && !inside(segment.end)) continue;
        if (!text.empty()) text += '\n';
        text += '[';
        text += Transcript::timestamp(segment.start);
        text += "] ";
        if (segment.speaker) {
            if (const auto name = names.find(*segment.speaker); name != names.end()) {
                text += name->second;
                text += ": ";
            }
        }
        text += segment.text;
    }
    return text;
}

} // namespace BrevitorKit::FrameDescriptions
