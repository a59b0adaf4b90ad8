#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include "BrevitorKit/Capture/SignalChecks.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/Media/AudioConverter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace BrevitorKit {

static_assert(std::endian::native == std::endian::little, "pieces are sent as the machine's 16-bit samples");

namespace {

// Pieces shorter than 0.1 seconds are dropped.
constexpr std::size_t shortestPiece = 3200;
// Room reserved for a piece beyond its longest length: the chunk that reaches it.
constexpr double pieceSlackSeconds = 1;
// A piece reserves at least this much, more than the C library's largest threshold for
// giving a block its own mapping: every piece is then mapped on its own and goes back to
// the system when freed, instead of leaving the heap fragmented by pieces of one size.
// Reserved pages cost no memory until sound is written into them.
constexpr std::size_t smallestReservation = (std::size_t{32} << 20) + 4096;
// The most a piece reserves up front, whatever the settings say.
constexpr double largestReservation = 3600;

PCMFormat pieceFormat() { return {CloudTranscriber::sampleRate, 1, PCMFormat::Sample::int16}; }

// A float sample as a 16-bit one: at least -1 and at most 1 (NaN as 0), times 32767,
// rounded to the nearest whole number with halves away from zero.
std::int16_t sample16(float sample)
{
    const float clamped = sample >= 1.0f ? 1.0f : sample >= -1.0f ? sample : sample < -1.0f ? -1.0f : 0.0f;
    const float scaled = clamped * 32767.0f;
    const auto whole = static_cast<std::int32_t>(scaled);
    // The fraction of a number below 2^23 is exact.
    const float fraction = scaled - static_cast<float>(whole);
    return static_cast<std::int16_t>(whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0));
}

// sample16 over a whole block; eight at a time with SSE2 where there is SSE2, since this
// runs for every sample of a recording.
void convert16(const float* samples, std::int16_t* out, std::int64_t count)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), scale = _mm_set1_ps(32767.0f);
    const __m128 half = _mm_set1_ps(0.5f), minusHalf = _mm_set1_ps(-0.5f);
    const auto four = [&](const float* from) {
        __m128 value = _mm_loadu_ps(from);
        value = _mm_and_ps(value, _mm_cmpord_ps(value, value)); // NaN as 0
        value = _mm_mul_ps(_mm_max_ps(_mm_min_ps(value, one), minusOne), scale);
        __m128i whole = _mm_cvttps_epi32(value);
        const __m128 fraction = _mm_sub_ps(value, _mm_cvtepi32_ps(whole));
        // A true comparison is -1 in every bit.
        whole = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, half)));
        return _mm_add_epi32(whole, _mm_castps_si128(_mm_cmple_ps(fraction, minusHalf)));
    };
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four(samples + i), four(samples + i + 4)));
#endif
    for (; i < count; ++i) out[i] = sample16(samples[i]);
}

std::string bytesOf(const std::int16_t* samples, std::int64_t count)
{
    std::string bytes(static_cast<std::size_t>(count) * 2, '\0');
    std::memcpy(bytes.data(), samples, bytes.size());
    return bytes;
}

} // namespace

// How one upload ended: the piece when it succeeded, none when it failed.
struct CloudTranscriber::Outcome {
    std::mutex mutex;
    std::condition_variable_any ended;
    bool done = false;
    std::optional<TranscribedPiece> piece;

    void set(std::optional<TranscribedPiece> result)
    {
        {
            std::lock_guard lock(mutex);
            if (done) return;
            piece = std::move(result);
            done = true;
        }
        ended.notify_all();
    }

    // Waits until done or the token stops; the outcome when done.
    std::optional<std::optional<TranscribedPiece>> wait(std::stop_token token)
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, token, [&] { return done; });
        if (!done) return std::nullopt;
        return piece;
    }
};

struct CloudTranscriber::Upload {
    double start = 0;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    // The piece's bytes while it waits for a slot; moved into the task when it starts.
    std::string pcm;
    std::jthread task;
};

std::shared_ptr<CloudTranscriber> CloudTranscriber::make(
    std::shared_ptr<PieceTranscribing> client, Settings settings, std::optional<std::string> language, Sleep sleep)
{
    return std::shared_ptr<CloudTranscriber>(
        new CloudTranscriber(std::move(client), settings, std::move(language), std::move(sleep)));
}

CloudTranscriber::CloudTranscriber(
    std::shared_ptr<PieceTranscribing> client, Settings settings, std::optional<std::string> language, Sleep sleep)
    : client_(std::move(client))
    , settings_(settings)
    , language_(std::move(language))
    , sleep_(std::move(sleep))
{
}

CloudTranscriber::~CloudTranscriber()
{
    // The last owner may be an upload task itself; it must not wait for its own end, and
    // touches nothing of the transcriber once it let go.
    for (auto& upload : uploads_) {
        if (!upload->task.joinable()) continue;
        if (upload->task.get_id() == std::this_thread::get_id())
            upload->task.detach();
        else
            upload->task.request_stop();
    }
    for (auto& upload : uploads_)
        if (upload->task.joinable()) upload->task.join();
}

std::optional<std::string> CloudTranscriber::int16(const PCMBuffer& buffer, std::unique_ptr<AudioConverter>& converter)
{
    const std::int64_t frames = buffer.frameLength();
    if (frames <= 0) return std::string();
    const PCMFormat& format = buffer.format();
    if (format.sampleRate == sampleRate && format.channels == 1) {
        if (const std::int16_t* samples = buffer.int16ChannelData(0)) return bytesOf(samples, frames);
        if (const float* samples = buffer.floatChannelData(0)) {
            std::string bytes(static_cast<std::size_t>(frames) * 2, '\0');
            auto* out = reinterpret_cast<std::int16_t*>(bytes.data());
            convert16(samples, out, frames);
            return bytes;
        }
    }
    if (!converter || !(converter->inputFormat() == format)) {
        converter = AudioConverter::make(format, pieceFormat());
        if (!converter) return std::nullopt;
    }
    const auto converted = converter->convert(buffer);
    if (!converted) return std::nullopt;
    const std::int16_t* samples = converted->int16ChannelData(0);
    if (!samples) return std::nullopt;
    return bytesOf(samples, converted->frameLength());
}

double CloudTranscriber::pieceLength() const
{
    return static_cast<double>(buffer_.size() / 2) / sampleRate;
}

void CloudTranscriber::append(const AudioChunk& chunk)
{
    const auto bytes = int16(chunk.buffer, converter_);
    if (!bytes) return;
    const float level = SignalChecks::level(chunk.buffer);

    std::lock_guard lock(mutex_);
    const double t = chunk.startTime();
    if (!pieceStart_) {
        pieceStart_ = t;
    } else if (t > *pieceStart_ + pieceLength() + 0.5) {
        cut();
        if (!pieceStart_) pieceStart_ = t;
    }
    if (buffer_.capacity() < shortestPiece) {
        const double seconds = std::min(std::max(settings_.maxPieceSeconds, 0.0), largestReservation) + pieceSlackSeconds;
        buffer_.reserve(std::max(static_cast<std::size_t>(seconds * sampleRate) * 2, smallestReservation));
    }
    buffer_.append(*bytes);
    lastEnd_ = t + static_cast<double>(bytes->size() / 2) / sampleRate;

    const double length = pieceLength();
    if (length >= settings_.maxPieceSeconds || (length >= settings_.pieceSeconds && level < settings_.quietRMS)) cut();
}

void CloudTranscriber::cut()
{
    if (!pieceStart_ || buffer_.size() < shortestPiece) {
        buffer_.clear();
        pieceStart_.reset();
        return;
    }
    const double start = *pieceStart_;
    ranges_.push_back({start, start + pieceLength()});
    auto upload = std::make_unique<Upload>();
    upload->start = start;
    upload->pcm = std::move(buffer_);
    buffer_ = std::string();
    uploads_.push_back(std::move(upload));
    waiting_.push_back(uploads_.size() - 1);
    pieceStart_.reset();
    startWaiting();
}

void CloudTranscriber::startWaiting()
{
    while (!waiting_.empty() && (cancelled_ || running_ < maxUploadsInFlight)) {
        Upload& upload = *uploads_[waiting_.front()];
        waiting_.pop_front();
        if (cancelled_) {
            // Never started: a failed piece.
            upload.pcm = std::string();
            upload.outcome->set(std::nullopt);
            continue;
        }
        ++running_;
        launch(upload);
    }
    roomChanged_.notify_all();
}

void CloudTranscriber::launch(Upload& upload)
{
    upload.task = std::jthread(&CloudTranscriber::upload, weak_from_this(), client_, sleep_, upload.outcome,
        std::move(upload.pcm), upload.start, language_);
    upload.pcm = std::string();
}

void CloudTranscriber::upload(std::stop_token token, std::weak_ptr<CloudTranscriber> owner,
    std::shared_ptr<PieceTranscribing> client, Sleep sleep, std::shared_ptr<Outcome> outcome, std::string pcm,
    double start, std::optional<std::string> language)
{
    nameThisThread("Cloud upload");
    std::optional<TranscribedPiece> piece;
    try {
        piece = client->transcribe(pcm, start, language, token);
    } catch (...) {
        if (!token.stop_requested()) {
            try {
                if (sleep) sleep(retryPause, token);
            } catch (...) {
                // An interrupted pause only shortens it.
            }
            if (!token.stop_requested()) {
                try {
                    piece = client->transcribe(pcm, start, language, token);
                } catch (...) {
                    piece.reset();
                }
            }
        }
    }
    pcm = std::string();
    if (auto self = owner.lock()) {
        // Stored and ended in one step, so a piece in the transcript so far is done.
        std::lock_guard lock(self->mutex_);
        if (piece) self->finished_[start] = piece->segments;
        outcome->set(std::move(piece));
        --self->running_;
        self->startWaiting();
        return;
    }
    outcome->set(std::move(piece));
}

void CloudTranscriber::waitForRoom(std::stop_token token)
{
    std::unique_lock lock(mutex_);
    const auto roomy = [&] { return waiting_.empty() || cancelled_; };
    if (!roomChanged_.wait(lock, token, roomy)) throw Cancelled();
}

std::vector<Transcript::Segment> CloudTranscriber::transcribedSoFar() const
{
    std::lock_guard lock(mutex_);
    std::vector<Transcript::Segment> segments;
    for (const auto& [start, piece] : finished_) segments.insert(segments.end(), piece.begin(), piece.end());
    return segments;
}

std::int64_t CloudTranscriber::failedPieces() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

Transcript CloudTranscriber::finish(std::optional<std::string> language, const Filling& filling, std::stop_token token)
{
    std::vector<std::shared_ptr<Outcome>> outcomes;
    std::vector<TimeRange> ranges;
    double lastEnd = 0;
    {
        std::lock_guard lock(mutex_);
        cut();
        for (const auto& upload : uploads_) outcomes.push_back(upload->outcome);
        ranges = ranges_;
        lastEnd = lastEnd_;
    }

    std::vector<Transcript::Segment> segments;
    // Languages in the order first heard, so that a tie goes to the earliest.
    std::vector<std::pair<std::string, std::int64_t>> votes;
    std::int64_t failures = 0;
    bool stopped = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        std::optional<std::optional<TranscribedPiece>> outcome;
        if (!stopped) {
            outcome = outcomes[i]->wait(token);
            if (!outcome) {
                stopped = true;
                cancel();
            }
        }
        if (stopped) {
            std::lock_guard lock(outcomes[i]->mutex);
            if (outcomes[i]->done) outcome = outcomes[i]->piece;
        }
        if (outcome && *outcome) {
            const TranscribedPiece& piece = **outcome;
            segments.insert(segments.end(), piece.segments.begin(), piece.segments.end());
            if (piece.language) {
                auto vote = std::ranges::find(votes, *piece.language, &std::pair<std::string, std::int64_t>::first);
                if (vote == votes.end())
                    votes.emplace_back(*piece.language, 1);
                else
                    ++vote->second;
            }
            continue;
        }
        ++failures;
        if (stopped || !filling) continue;
        try {
            auto filled = filling(ranges[i], token);
            segments.insert(segments.end(), std::make_move_iterator(filled.begin()), std::make_move_iterator(filled.end()));
        } catch (...) {
            // A filling that fails leaves the stretch empty.
        }
        if (token.stop_requested() && !stopped) {
            stopped = true;
            cancel();
        }
    }
    {
        std::lock_guard lock(mutex_);
        failed_ = failures;
    }

    std::ranges::stable_sort(segments, {}, &Transcript::Segment::start);
    std::optional<std::string> heard;
    std::int64_t most = 0;
    for (const auto& [code, count] : votes)
        if (count > most) {
            heard = code;
            most = count;
        }
    Transcript transcript;
    transcript.segments = std::move(segments);
    transcript.language = heard ? *heard : language ? *language : "und";
    transcript.duration = lastEnd;
    return transcript;
}

Transcript CloudTranscriber::finish(const std::optional<Transcript>& fallback, std::stop_token token)
{
    if (!fallback) return finish(std::nullopt, Filling(), token);
    return finish(fallback->language, [&fallback](TimeRange range, std::stop_token) {
        std::vector<Transcript::Segment> picked;
        for (const auto& segment : fallback->segments)
            if (segment.start >= range.lowerBound && segment.start <= range.upperBound) picked.push_back(segment);
        return picked;
    }, token);
}

void CloudTranscriber::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (auto& upload : uploads_)
        if (upload->task.joinable()) upload->task.request_stop();
    buffer_ = std::string();
    pieceStart_.reset();
    startWaiting();
}

} // namespace BrevitorKit
