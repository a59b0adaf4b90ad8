#pragma once

#include "BrevitorKit/Input/AudioChunk.h"
#include "BrevitorKit/Input/PCMFormat.h"
#include "BrevitorKit/Input/TimeRange.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace BrevitorKit {

// The sound of a media file as a sequence of chunks in one format. The value only names
// the file, the format and the stretch to read; each iterator opens the file on its first
// next() and decodes on a reader thread of its own.
class AudioChunks {
public:
    class Reader;

    class Iterator;

    // Throws std::invalid_argument for a time range with a NaN bound, before anything is read.
    // Bounds past the end of the file read to the end (upper) or nothing (lower).
    AudioChunks(std::filesystem::path url, PCMFormat format, std::optional<TimeRange> timeRange);

    Iterator makeAsyncIterator() const;

    std::filesystem::path url;
    PCMFormat format;
    // The closed range of seconds to read; none: the whole file.
    std::optional<TimeRange> timeRange;
};

class AudioChunks::Iterator {
public:
    explicit Iterator(AudioChunks sequence);
    ~Iterator();
    Iterator(Iterator&&) noexcept;
    Iterator& operator=(Iterator&&) noexcept;

    // The next chunk; none at the end of the sound, and for every call once the
    // iterator has finished. Throws InputError for a file that can't be read, Cancelled
    // once the token stops; after any failure the iterator is finished.
    std::optional<AudioChunk> next(std::stop_token token);

    const AudioChunks& sequence() const { return sequence_; }
    bool finished() const { return finished_; }

private:
    AudioChunks sequence_;
    std::unique_ptr<Reader> reader_;
    bool finished_ = false;
};

inline AudioChunks::Iterator AudioChunks::makeAsyncIterator() const { return Iterator(*this); }

} // namespace BrevitorKit
