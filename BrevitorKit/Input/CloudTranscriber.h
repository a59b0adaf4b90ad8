#pragma once

#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Input/AudioChunk.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PieceTranscribing.h"
#include "BrevitorKit/Input/TimeRange.h"
#include "BrevitorKit/Input/Transcript.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace BrevitorKit {

class AudioConverter;

// Turns a stream of sound into a timed transcript through a PieceTranscribing: the sound is
// collected as 16 kHz mono 16-bit pieces, cut at gaps, at quiet moments once long enough,
// or at the longest allowed length, and each piece is uploaded in the background while
// later sound arrives. A piece that fails is tried once more after 2 seconds; `finish`
// fills the pieces that failed from elsewhere.
//
// One mutex guards the state; it is never held while a piece uploads, a filling operation
// runs or a chunk is converted. `append` and `waitForRoom` belong to one producer at a
// time; everything else may be called from any thread.
class CloudTranscriber : public std::enable_shared_from_this<CloudTranscriber> {
public:
    struct Settings {
        // Seconds after which a piece may be cut at the next quiet chunk.
        double pieceSeconds = 0;
        // Seconds at which a piece is always cut.
        double maxPieceSeconds = 0;
        // The RMS level below which a chunk counts as quiet.
        float quietRMS = 0;

        bool operator==(const Settings&) const = default;
    };

    // The closed range of seconds of a failed piece to the segments that replace it; it gets
    // the caller's stop token.
    using Filling = std::function<std::vector<Transcript::Segment>(TimeRange range, std::stop_token token)>;

    static constexpr double sampleRate = 16000;
    // Pieces uploading at once; later pieces wait in cut order.
    static constexpr std::size_t maxUploadsInFlight = 4;
    // The pause before a failed piece is sent again.
    static constexpr double retryPause = 2;

    static std::shared_ptr<CloudTranscriber> make(std::shared_ptr<PieceTranscribing> client, Settings settings,
        std::optional<std::string> language = std::nullopt, Sleep sleep = systemSleep);
    // Stops the uploads still running and waits for them; their results are not stored.
    ~CloudTranscriber();
    CloudTranscriber(const CloudTranscriber&) = delete;
    CloudTranscriber& operator=(const CloudTranscriber&) = delete;

    // Adds one chunk of the source, in time order. Never waits for an upload and never fails;
    // a chunk that can't be converted is skipped.
    void append(const AudioChunk& chunk);
    // Returns once no cut piece waits for an upload slot, at once after cancel(). A producer
    // faster than real time calls it before each append. Throws Cancelled when the token stops.
    void waitForRoom(std::stop_token token);
    // The segments of every piece uploaded successfully so far, by piece start.
    std::vector<Transcript::Segment> transcribedSoFar() const;
    // The pieces that failed, as counted by the last finish.
    std::int64_t failedPieces() const;

    // Cuts the last piece, waits for every upload in cut order, fills the failed ones and
    // returns everything sorted by start. Never fails: once the token is stopped, the
    // uploads are cancelled and those not yet done count as failed, unfilled.
    Transcript finish(std::optional<std::string> language, const Filling& filling, std::stop_token token);
    // finish with the fallback's language, filling each failed range with the fallback
    // segments that start inside it.
    Transcript finish(const std::optional<Transcript>& fallback, std::stop_token token);
    // Stops every upload and drops the open piece; pieces not yet uploaded count as failed.
    void cancel();

    // The buffer's sound as 16-bit 16 kHz mono bytes, or none. `converter` is the kept
    // converter for other formats, replaced when the format changes.
    static std::optional<std::string> int16(const PCMBuffer& buffer, std::unique_ptr<AudioConverter>& converter);

private:
    struct Outcome;
    struct Upload;

    CloudTranscriber(std::shared_ptr<PieceTranscribing> client, Settings settings, std::optional<std::string> language,
        Sleep sleep);

    // All run with the mutex held.
    double pieceLength() const;
    void cut();
    void startWaiting();
    void launch(Upload& upload);

    // The upload task; it holds the transcriber weakly.
    static void upload(std::stop_token token, std::weak_ptr<CloudTranscriber> owner, std::shared_ptr<PieceTranscribing> client, Sleep sleep,
        std::shared_ptr<Outcome> outcome, std::string pcm, double start, std::optional<std::string> language);

    const std::shared_ptr<PieceTranscribing> client_;
    const Settings settings_;
    const std::optional<std::string> language_;
    const Sleep sleep_;

    // The producer's own: used outside the lock by one caller at a time.
    std::unique_ptr<AudioConverter> converter_;

    mutable std::mutex mutex_;
    std::condition_variable_any roomChanged_;
    std::string buffer_;
    std::optional<double> pieceStart_;
    std::vector<std::unique_ptr<Upload>> uploads_;
    std::vector<TimeRange> ranges_;
    // Indexes into uploads_ of the pieces waiting for a slot, in cut order.
    std::deque<std::size_t> waiting_;
    std::size_t running_ = 0;
    bool cancelled_ = false;
    double lastEnd_ = 0;
    std::int64_t failed_ = 0;
    std::map<double, std::vector<Transcript::Segment>> finished_;
};

} // namespace BrevitorKit
