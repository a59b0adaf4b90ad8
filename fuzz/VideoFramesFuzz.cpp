// Video files: whatever their bytes, sampling their frames ends normally or with a typed
// error, every picture within the size asked for and every time in order inside the span,
// and asking the generator for earlier and later times (seeks back and forth) stays sound.
#include "FuzzInput.h"

#include "BrevitorKit/Capture/VideoFrames.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Media/MediaError.h"
#include "BrevitorKit/Platform/Media/VideoImageGenerator.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::array<const char*, 4> extensions {"mp4", "mov", "m4v", "mkv"};
    FuzzInput input(data, size);
    const char* extension = extensions[input.byte() % extensions.size()];
    const double step = 0.1 + input.byte() / 64.0;
    const std::int64_t maxDimension = 1 + input.twoBytes() % 1024;
    static const auto folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("brevitor-fuzz-video-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const auto file = folder / (std::string("input.") + extension);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.rest().data(), std::streamsize(input.rest().size()));
    }

    // A few seconds at most, so that a file declaring hours stays quick.
    const TimeRange span {0, 3};
    try {
        auto frames = VideoFrames::sample(file, step, maxDimension, span);
        double last = -1;
        while (const auto frame = frames.next()) {
            FUZZ_CHECK(frame->time > last && frame->time >= span.lowerBound && frame->time < span.upperBound);
            FUZZ_CHECK(std::max(frame->image.width(), frame->image.height()) <= maxDimension);
            last = frame->time;
        }
    } catch (const InputError&) {
    } catch (const MediaError&) {
    }

    try {
        VideoImageGenerator generator(file, {maxDimension, 0.2, 0.2});
        for (const double time : {1.5, 0.0, 2.5, 0.5}) {
            const auto result = generator.image(time);
            FUZZ_CHECK(result.requestedTime == time);
            if (result.image) FUZZ_CHECK(std::max(result.image->width(), result.image->height()) <= maxDimension);
        }
    } catch (const MediaError&) {
    }
    return 0;
}
