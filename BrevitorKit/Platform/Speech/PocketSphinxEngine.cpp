/*
 * Turns 16 kHz sound into timed words with a PocketSphinx decoder, behind the engine's analysers.
 * An analyser must be prepared first, which loads the model; analyzeSequence then pulls inputs,
 * gathers them into fixed blocks and decodes each, and the decoder's voice detection decides where
 * an utterance ends. An utterance that held speech becomes one SpeechResult on the results
 * channel. finalizeAndFinish flushes what is still gathered, while cancelling closes the channel
 * without it. Positions are kept as sample counts from an anchor and turned into seconds at the
 * end.
 */
#include "BrevitorKit/Platform/Speech/PocketSphinxEngine.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/Speech/SpeechLocale.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <utility>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif


#ifndef BREVITOR_POCKETSPHINX_MODELDIR
#define BREVITOR_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace BrevitorKit {

namespace {

constexpr double rate = 16000;
// The command-line program reads and judges its voice detection in blocks of this size.
constexpr std::size_t blockSamples = 2048;

PCMFormat analyzerFormat() { return {rate, 1, PCMFormat::Sample::int16}; }

std::filesystem::path acousticModel(const std::filesystem::path& folder) { return folder / "en-us" / "en-us"; }
std::filesystem::path languageModel(const std::filesystem::path& folder) { return folder / "en-us" / "en-us.lm.bin"; }
std::filesystem::path dictionary(const std::filesystem::path& folder) { return folder / "en-us" / "cmudict-en-us.dict"; }

// The library logs through one process-wide stream; it is closed once, before any decoder.
void quietLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// "word(2)" is the second pronunciation of "word".
std::string withoutPronunciationMark(std::string word)
{
    if (word.size() >= 3 && word.back() == ')') {
        // For "word(2)" the bracket is at 4 and the first non-digit after it is the last
        // character, so "word" is left. "(2)", "a()" and "word(a)" stay whole: no word before the
        // bracket, no digits, and a letter.
        const auto open = word.rfind('(');
        if (open != std::string::npos && open > 0 && open + 2 < word.size()
            && word.find_first_not_of("0123456789", open + 1) == word.size() - 1)
            word.erase(open);
    }
    return word;
}

// Sentence marks, silence and bracketed noises.
bool isFiller(const std::string& word)
{
    return word.empty() || word.front() == '<' || word.front() == '[' || word.starts_with("++");
}

using Mapping = std::pair<std::uintptr_t, std::uintptr_t>;

// The process's private anonymous memory that may be written, as [start, end) ranges.
std::vector<Mapping> anonymousMappings()
{
    std::vector<Mapping> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, path;
        // Starts at 1 so that a line ending before its inode field is passed over as if a file
        // backed it.
        unsigned long long inode = 1;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        const auto dash = range.find('-');
        // Memory without a file has inode 0, but so do the stack and other named regions, which
        // the path test drops.
        if (inode != 0 || !(path.empty() || path == "[heap]") || !permissions.starts_with("rw")
            || dash == std::string::npos)
            continue;
        try {
            found.emplace_back(
                std::stoull(range.substr(0, dash), nullptr, 16), std::stoull(range.substr(dash + 1), nullptr, 16));
        } catch (const std::exception&) {
        }
    }
    return found;
}

// Asks for huge pages under the memory that appeared since `before`: the model the decoder
// has just read. Between blocks of live sound other programs push the model out of the
// caches, and with small pages every block then pays for the address translations as well
// as for the misses. Memory that was there before is left as it was; where the system
// refuses, nothing changes.
void onHugePages(std::vector<Mapping> before)
{
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    // The loop below only moves forward through each mapping, so the earlier ranges must come in
    // ascending order.
    std::ranges::sort(before);
    const auto advise = [](std::uintptr_t start, std::uintptr_t end) {
        // Keeps only whole 2 MiB pages: the start is rounded up and the end down, so 3 to 9 MiB
        // becomes 4 to 8 MiB. A range holding no whole page must return early, as its unsigned
        // length could wrap.
        const std::uintptr_t first = (start + huge - 1) & ~(huge - 1);
        const std::uintptr_t last = end & ~(huge - 1);
        if (last <= first) return;
        void* at = reinterpret_cast<void*>(first);
        // The first advice makes the range eligible for huge pages; the second asks for them at
        // once instead of waiting for the kernel's background work.
        if (madvise(at, last - first, MADV_HUGEPAGE) == 0) madvise(at, last - first, MADV_COLLAPSE);
    };
    for (const auto& [start, end] : anonymousMappings()) {
        // What of [start, end) no earlier mapping covered.
        std::uintptr_t from = start;
        // With a mapping of 10 to 50 and an earlier one of 20 to 30, this advises 10 to 20, and
        // the line after the loop 30 to 50. A heap that grew is advised only for its new part.
        for (const auto& [oldStart, oldEnd] : before) {
            if (oldEnd <= from || oldStart >= end) continue;
            if (oldStart > from) advise(from, oldStart);
            from = std::max(from, oldEnd);
        }
        if (from < end) advise(from, end);
    }
}

class Installation final : public SpeechModelInstallation {
public:
    explicit Installation(std::filesystem::path folder) : folder_(std::move(folder)) {}
    double fractionCompleted() const override { return 0; }
    void downloadAndInstall(std::stop_token token) override
    {
        throwIfCancelled(token);
        throw std::runtime_error("the US English model is not in " + folder_.string() + "; install the Debian package "
            + std::string(PocketSphinxEngine::modelPackage) + ".");
    }

private:
    std::filesystem::path folder_;
};

class Analyzer final : public SpeechAnalyzer {
public:
    Analyzer(std::vector<std::string> options, bool hugePages) : options_(std::move(options)), hugePages_(hugePages) {}

    ~Analyzer() override
    {
        if (decoder_) ps_free(decoder_);
        if (config_) cmd_ln_free_r(config_);
    }

    void prepareToAnalyze(const PCMFormat& format, std::stop_token token) override
    {
        throwIfCancelled(token);
        if (!(format == analyzerFormat()))
            throw std::runtime_error("The speech recogniser takes 16 kHz mono 16-bit sound only.");
        if (decoder_) return;
        quietLogging();
        std::vector<char*> arguments;
        for (auto& option : options_) arguments.push_back(option.data());
        // The last argument asks for strict parsing: an unknown or repeated option fails the whole
        // parse, so live options must not repeat the model options.
        config_ = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(arguments.size()), arguments.data(), TRUE);
        if (!config_) throw std::runtime_error("The speech recogniser's options were refused.");
        // The list must be taken before ps_init so that the model's memory shows up as new. It
        // covers the whole process, so memory other threads map during the load counts as new too.
        const auto before = hugePages_ ? anonymousMappings() : std::vector<Mapping>{};
        decoder_ = ps_init(config_);
        if (!decoder_) throw std::runtime_error("The speech recogniser could not load its model.");
        if (hugePages_) onHugePages(before);
        frameRate_ = cmd_ln_int32_r(config_, "-frate");
        // endUtterance divides frame numbers by this rate, so it must not be zero.
        if (frameRate_ <= 0) frameRate_ = 100;
    }

    std::optional<double> analyzeSequence(AnalyzerInputSequence& input, std::stop_token token) override
    {
        if (!decoder_) throw std::logic_error("The analyser was not prepared.");
        // A stop through the token or through cancelAndFinishNow ends up in stop_, so the loop has
        // a single token to watch.
        std::stop_callback forward(token, [this] { stop_.request_stop(); });
        const std::stop_token stopped = stop_.get_token();
        std::optional<std::int64_t> last;
        while (auto item = input.next(stopped)) {
            feed(*item);
            // The end of the sound taken in, counting samples not yet decoded: 40000 samples from
            // anchor 0 are 38912 fed in 19 blocks plus 1088 waiting, which is 2.5 seconds.
            last = *anchor_ + fed_ + static_cast<std::int64_t>(block_.size());
            throwIfCancelled(stopped);
        }
        throwIfCancelled(stopped);
        if (!last) return std::nullopt;
        return static_cast<double>(*last) / rate;
    }

    void finalizeAndFinish(double, std::stop_token token) override
    {
        // After a stop the gathered samples are dropped, but the channel is finished either way so
        // that its reader can end.
        if (!stop_.stop_requested() && !token.stop_requested() && utterance_) {
            processBlock();
            endUtterance();
        }
        results_.finish();
    }

    void cancelAndFinishNow() override
    {
        stop_.request_stop();
        results_.finish();
    }

    Channel<SpeechResult>& results() override { return results_; }

private:
    void feed(const AnalyzerInput& input)
    {
        const std::int16_t* samples = input.buffer.int16ChannelData(0);
        if (!samples || !(input.buffer.format() == analyzerFormat()))
            throw std::runtime_error("The speech recogniser was given sound in another format.");
        const MediaTime& at = input.bufferStartTime;
        // A time already counted in samples is used as it stands; other timescales are converted
        // with rounding, so 1.5 seconds becomes sample 24000.
        const auto start = at.timescale == rate
            ? at.value
            : static_cast<std::int64_t>(std::llround(at.seconds() * rate));
        // Sound that does not follow on ends the utterance; the decoder's frames then count
        // from the new input's start.
        if (!anchor_ || start != *anchor_ + fed_ + static_cast<std::int64_t>(block_.size())) {
            // With anchor 0, 2048 samples fed and 100 gathered, only an input starting at 2148
            // follows on. The gathered samples belong to the old anchor, so they are decoded
            // before it changes.
            if (utterance_) {
                processBlock();
                endUtterance();
            }
            ps_start_stream(decoder_);
            anchor_ = start;
            fed_ = 0;
            startUtterance();
        }
        std::int64_t offset = 0;
        const std::int64_t frames = input.buffer.frameLength();
        while (offset < frames) {
            // With 100 samples gathered and 4000 arriving, this takes 1948, then 2048, and leaves
            // 4 for the next input.
            const auto take = std::min<std::int64_t>(frames - offset, static_cast<std::int64_t>(blockSamples - block_.size()));
            block_.insert(block_.end(), samples + offset, samples + offset + take);
            offset += take;
            if (block_.size() == blockSamples) processBlock();
        }
    }

    // Decodes the gathered block and follows the voice detection: speech that has stopped
    // ends the utterance.
    void processBlock()
    {
        if (block_.empty()) return;
        ps_process_raw(decoder_, block_.data(), block_.size(), FALSE, FALSE);
        fed_ += static_cast<std::int64_t>(block_.size());
        block_.clear();
        const bool inSpeech = ps_get_in_speech(decoder_) != 0;
        if (inSpeech && !speaking_) {
            speaking_ = true;
        } else if (!inSpeech && speaking_) {
            // speaking_ is still set here, which makes endUtterance send a result. The next
            // utterance starts at once so that the following block has one open.
            endUtterance();
            startUtterance();
        }
    }

    void startUtterance()
    {
        ps_start_utt(decoder_);
        utterance_ = true;
        speaking_ = false;
        utteranceStart_ = fed_;
    }

    // Ends the utterance; one that held speech gives one result, a run per word.
    void endUtterance()
    {
        ps_end_utt(decoder_);
        utterance_ = false;
        if (!speaking_) return;
        speaking_ = false;
        // Segment frames count from ps_start_stream and not from the utterance's start, so the
        // anchor is the origin.
        const double origin = static_cast<double>(*anchor_) / rate;
        SpeechResult result;
        std::optional<SpeechTimeRange> covered;
        // ps_seg_next frees the iterator when it reaches the end, so leaving this loop early would
        // need ps_seg_free.
        for (ps_seg_t* segment = ps_seg_iter(decoder_); segment; segment = ps_seg_next(segment)) {
            int first = 0, last = 0;
            ps_seg_frames(segment, &first, &last);
            // The last frame is inclusive, hence the added one: at 100 frames a second and origin
            // 2, frames 50 to 79 give 2.5 to 2.8 seconds. Fillers widen the covered range too but
            // add no text.
            const SpeechTimeRange range{origin + double(first) / frameRate_, origin + double(last + 1) / frameRate_};
            covered = covered ? SpeechTimeRange{std::min(covered->start, range.start), std::max(covered->end, range.end)}
                              : range;
            const char* word = ps_seg_word(segment);
            std::string text = withoutPronunciationMark(word ? word : "");
            if (isFiller(text)) continue;
            result.text.push_back({" " + text, range});
        }
        result.range = covered ? *covered
                               : SpeechTimeRange{origin + double(utteranceStart_) / rate, origin + double(fed_) / rate};
        results_.send(std::move(result));
    }

    std::vector<std::string> options_;
    const bool hugePages_;
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
    int frameRate_ = 100;
    Channel<SpeechResult> results_;
    std::stop_source stop_;

    // The analysing thread's own.
    std::optional<std::int64_t> anchor_;
    // Samples handed to the decoder since anchor_, without those waiting in block_.
    std::int64_t fed_ = 0;
    std::int64_t utteranceStart_ = 0;
    bool utterance_ = false;
    bool speaking_ = false;
    // Holds fewer than blockSamples between inputs, as a full block is decoded at once.
    std::vector<std::int16_t> block_;
};

} // namespace

std::filesystem::path PocketSphinxEngine::defaultModelFolder() { return BREVITOR_POCKETSPHINX_MODELDIR; }

std::vector<std::string> PocketSphinxEngine::liveOptions() { return {"-fwdflat", "no", "-maxhmmpf", "3000", "-mmap", "no"}; }

PocketSphinxEngine::PocketSphinxEngine(std::filesystem::path modelFolder, std::vector<std::string> liveOptions)
    : modelFolder_(std::move(modelFolder))
    , liveOptions_(std::move(liveOptions))
{
}

std::optional<std::string> PocketSphinxEngine::supportedLocale(const std::string& equivalentTo, std::stop_token token)
{
    throwIfCancelled(token);
    if (SpeechLocale::isEnglish(equivalentTo)) return std::string(englishLocale);
    return std::nullopt;
}

bool PocketSphinxEngine::isInstalled() const
{
    // With the error code, a missing or unreadable folder counts as not installed instead of
    // throwing. The mdef file stands for the whole acoustic model folder.
    std::error_code error;
    return std::filesystem::is_regular_file(acousticModel(modelFolder_) / "mdef", error)
        && std::filesystem::is_regular_file(languageModel(modelFolder_), error)
        && std::filesystem::is_regular_file(dictionary(modelFolder_), error);
}

std::unique_ptr<SpeechModelInstallation> PocketSphinxEngine::assetInstallationRequest(
    const SpeechModule&, std::stop_token token)
{
    throwIfCancelled(token);
    if (isInstalled()) return nullptr;
    return std::make_unique<Installation>(modelFolder_);
}

std::optional<PCMFormat> PocketSphinxEngine::bestAvailableAudioFormat(const SpeechModule&, std::stop_token)
{
    return analyzerFormat();
}

std::unique_ptr<SpeechAnalyzer> PocketSphinxEngine::makeAnalyzer(const SpeechModule& module)
{
    // The live flag chooses the options and the huge pages together: the default live options turn
    // off memory mapping, so the model lies in the anonymous memory that onHugePages looks for.
    return std::make_unique<Analyzer>(decoderOptions(module.live), module.live);
}

std::vector<std::string> PocketSphinxEngine::decoderOptions(bool live) const
{
    std::vector<std::string> options = {"-hmm", acousticModel(modelFolder_).string(), "-lm",
        languageModel(modelFolder_).string(), "-dict", dictionary(modelFolder_).string()};
    if (live) options.insert(options.end(), liveOptions_.begin(), liveOptions_.end());
    return options;
}

} // namespace BrevitorKit
