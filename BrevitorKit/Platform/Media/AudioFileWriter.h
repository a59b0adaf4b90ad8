#pragma once

#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PCMFormat.h"

#include <filesystem>
#include <memory>

namespace BrevitorKit {

// Writes PCM buffers of one format into an audio file whose container follows the file
// name's extension (wav, aif/aiff, caf, mov, ...), with the samples stored as they come:
// 32-bit float or 16-bit. Failures throw MediaError; a writer that fails while making the file
// leaves none behind.
class AudioFileWriter {
public:
    AudioFileWriter(const std::filesystem::path& url, const PCMFormat& format);
    // Completes the file when close() was not called; failures then go unreported.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The buffer must be of the writer's format.
    void write(const PCMBuffer& buffer);
    // Completes the file.
    void close();
    // Gives the file up unfinished and removes it, so that no partial file is left.
    void discard();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace BrevitorKit
