#pragma once

#include "support/TemporaryFolder.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace BrevitorKit::Testing {

// Media files made at test time with ffmpeg, sox and espeak-ng, each on first use, into one
// temporary folder that lasts as long as the test program. All are a few seconds long.
class MediaFixtures {
public:
    enum class Fixture {
        // A 2-second 440 Hz tone at level 0.5, mono, 44.1 kHz (sox), in each container.
        toneWAV,
        toneMP3,
        toneM4A,
        toneAAC,
        toneMP4,
        toneMOV,
        toneAIFF,
        toneCAF,
        // The same tone for 10 seconds, as AAC in MP4.
        longTone,
        // Spoken words (espeak-ng) as AAC in "Talk.m4a", titled "  Weekly sync" plus a newline.
        speech,
        // A title of nothing but spaces and newlines.
        blankTitle,
        // 48 kHz stereo: left 440 Hz at 0.6, right 1000 Hz at 0.2 (16-bit WAV).
        stereo,
        // 48 kHz 5.1: front left 440 Hz at 0.4, front right 1000 Hz at 0.4, the rest silent.
        surround,
        // Two AAC sound tracks: 440 Hz, then 1000 Hz, both at level 0.5.
        twoTracks,
        // 2 seconds of H.264 video with AAC sound.
        video,
        // H.264 video without sound.
        silentVideo,
        // Matroska with sound: a real media file whose extension is not a media one.
        matroska,
        // An empty "empty.mp3".
        empty,
        // The first half of an MP4 whose index sits at its end.
        truncated,
        // An MP4 whose index is sound but whose sample data is scrambled.
        scrambled,
        // A text file named "notes.mp4".
        textAsMP4,
        // AAC in MP4 with its samples encrypted.
        protectedAudio,
        // The tone as AAC in M4A whose sound starts 1.478 s into the file's clock.
        lateStart,
        // The same late sound beside 4 seconds of H.264 video that starts at 0.
        lateStartVideo,
        // 200 KB of 16-bit WAV samples whose header says 1 Hz: a file of 100 000 seconds. The
        // samples are 8000 for 10 seconds, then -8000 for 10 seconds, and so on.
        absurdRate,
        // The tone as AIFF whose COMM chunk claims 0x7FFFFFFF bytes: 2 s declared, nothing to decode.
        hugeCommonChunk,
        // The tone as AAC in M4A whose sample-to-chunk table puts no samples in any chunk.
        emptySampleTable,
        // 1 second of 32-bit float WAV, 16 kHz mono: the tone at 0.5 with NaN at sample 1000,
        // +Inf at 2000 and -Inf at 3000.
        nonFinite,
    };

    static MediaFixtures& shared();

    // The file, made now when it wasn't yet. Throws std::runtime_error when the tools fail.
    std::filesystem::path path(Fixture fixture);
    // A path for a file a test makes itself.
    std::filesystem::path scratch(const std::string& name) const { return folder_ / name; }

private:
    // Both run with the mutex held.
    std::filesystem::path madeOnce(Fixture fixture);
    std::filesystem::path make(Fixture fixture);

    TemporaryFolder folder_;
    std::mutex mutex_;
    std::map<Fixture, std::filesystem::path> made_;
};

} // namespace BrevitorKit::Testing
