// Media files: whatever their bytes, under each media extension, reading their facts, their
// sound as speech and a window of it ends in a result or a typed error, in bounded memory
// (scripts/fuzz runs this with a memory limit).
#include "FuzzInput.h"

#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Media/MediaError.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

using namespace BrevitorKit;

namespace {

// Reads at most a minute of speech, so that a file declaring hours of sound stays quick.
void readSpeech(const AudioChunks& chunks)
{
    auto iterator = chunks.makeAsyncIterator();
    double seconds = 0;
    while (const auto chunk = iterator.next({})) {
        FUZZ_CHECK(chunk->buffer.format() == PCMFormat::speech());
        const float* samples = chunk->buffer.floatChannelData(0);
        FUZZ_CHECK(samples);
        for (std::int64_t i = 0; i < chunk->buffer.frameLength(); ++i) FUZZ_CHECK(std::isfinite(samples[i]));
        seconds += double(chunk->buffer.frameLength()) / 16000;
        if (seconds > 60) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::string> extensions(AudioExtractor::mediaExtensions.begin(),
        AudioExtractor::mediaExtensions.end());
    FuzzInput input(data, size);
    const auto& extension = extensions[input.byte() % extensions.size()];
    static const auto folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("brevitor-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const auto file = folder / ("input." + extension);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.rest().data(), std::streamsize(input.rest().size()));
    }
    try {
        const auto info = AudioExtractor::info(file, {});
        FUZZ_CHECK(!std::isnan(info.duration));
        readSpeech(AudioExtractor::chunks(file, PCMFormat::speech()));
        readSpeech(AudioExtractor::chunks(file, PCMFormat::speech(), TimeRange{0.5, 1.5}));
    } catch (const InputError&) {
    } catch (const MediaError&) {
    }
    return 0;
}
