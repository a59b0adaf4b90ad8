/*
 * Makes audio, video and deliberately damaged media files on demand, each once per MediaFixtures
 * object. A request goes through path(), which takes the lock, to madeOnce(), which looks in the
 * map of finished files and calls make() when there is none. Many files are converted from the
 * same two-second tone by ffmpeg; others come from sox, espeak-ng or bytes written here. A tool
 * that fails makes the request throw.
 */
#include "support/MediaFixtures.h"

#include "support/ChildProcess.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace BrevitorKit::Testing {

namespace {

void run(std::vector<std::string> arguments)
{
    const std::string program = arguments.front();
    if (runProgram(arguments) != 0) throw std::runtime_error(program + " could not make a test file");
}

void ffmpeg(std::vector<std::string> arguments)
{
    // With -nostdin ffmpeg does not read the test program's input, and -y overwrites an existing
    // file without asking.
    std::vector<std::string> full {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    run(std::move(full));
}

// A RIFF WAVE file of the given samples, with whatever rate its header is to claim.
void writeWAV(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels, bool isFloat,
              const std::string& samples)
{
    const std::uint16_t bits = isFloat ? 32 : 16;
    // Bytes per frame, one sample for each channel: 2 for 16-bit mono, 4 for float mono.
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    std::string header;
    // Appends the low bytes of a value, least significant first, as RIFF requires: 44100 (0xAC44)
    // in four bytes becomes 44 AC 00 00.
    const auto put = [&](std::uint64_t value, int bytes) {
        for (int index = 0; index < bytes; ++index) header.push_back(static_cast<char>((value >> (8 * index)) & 0xff));
    };
    header += "RIFF";
    // The RIFF size leaves out its own eight-byte header: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples.
    put(36 + samples.size(), 4);
    header += "WAVEfmt ";
    put(16, 4);
    // Format code 3 is IEEE float, 1 is integer PCM.
    put(isFloat ? 3 : 1, 2);
    put(channels, 2);
    put(rate, 4);
    put(static_cast<std::uint64_t>(rate) * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    header += "data";
    put(samples.size(), 4);
    std::ofstream(path, std::ios::binary) << header << samples;
}

// Overwrites four bytes, big-endian, at `offset` bytes after the first `tag` in the file.
void patchAfter(const std::filesystem::path& path, const std::string& tag, std::size_t offset, std::uint32_t value)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes {std::istreambuf_iterator<char>(file), {}};
    const auto found = bytes.find(tag);
    if (found == std::string::npos) throw std::runtime_error("no " + tag + " in " + path.string());
    file.clear();
    // The offset counts from the first byte of the tag, so 4 is the byte right after a four-letter
    // tag. A file stream also needs a seek between reading and writing.
    file.seekp(static_cast<std::streamoff>(found + offset));
    for (int shift = 24; shift >= 0; shift -= 8) file.put(static_cast<char>((value >> shift) & 0xff));
}

} // namespace

MediaFixtures& MediaFixtures::shared()
{
    static MediaFixtures fixtures;
    return fixtures;
}

std::filesystem::path MediaFixtures::path(Fixture fixture)
{
    // Held while the file is made, so threads asking for the same fixture cannot make it twice.
    // Code below this point calls madeOnce(), not path(), because the lock is already taken.
    std::lock_guard lock(mutex_);
    return madeOnce(fixture);
}

std::filesystem::path MediaFixtures::madeOnce(Fixture fixture)
{
    if (auto found = made_.find(fixture); found != made_.end()) return found->second;
    // Making one file may add the tone to the map through a nested madeOnce(). If make() throws,
    // nothing is stored and the next request tries again.
    auto made = make(fixture);
    made_.emplace(fixture, made);
    return made;
}

std::filesystem::path MediaFixtures::make(Fixture fixture)
{
    using enum Fixture;
    const auto file = [&](const std::string& name) { return (folder_ / name).string(); };
    // Converts the shared tone, making it first if needed. The file name's extension picks the
    // container, and also the codec when the options name none.
    const auto fromTone = [&](const std::string& name, std::vector<std::string> options = {}) {
        std::vector<std::string> arguments {"-i", madeOnce(toneWAV).string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(file(name));
        ffmpeg(arguments);
        return folder_ / name;
    };

    switch (fixture) {
    case toneWAV:
        // Two seconds of a 440 Hz sine at half amplitude, 16-bit mono: 88200 samples at 44100 Hz.
        run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", file("tone.wav"), "synth", "2", "sine", "440", "vol",
             "0.5"});
        return folder_ / "tone.wav";
    case toneMP3: return fromTone("tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
    case toneM4A: return fromTone("tone.m4a", {"-c:a", "aac"});
    case toneAAC: return fromTone("tone.aac", {"-c:a", "aac"});
    case toneMP4: return fromTone("tone.mp4", {"-c:a", "aac"});
    case toneMOV: return fromTone("tone.mov", {"-c:a", "aac"});
    case toneAIFF: return fromTone("tone.aiff");
    case toneCAF: return fromTone("tone.caf");
    case longTone:
        ffmpeg({"-f", "lavfi", "-i", "sine=f=440:sample_rate=44100:d=10", "-c:a", "aac", file("long.m4a")});
        return folder_ / "long.m4a";
    case speech:
        run({"espeak-ng", "-w", file("speech.wav"), "Glanceway turns what you watch and hear into written notes."});
        // The title has spaces before it and a line break after it, so a reader that trims titles
        // gets "Weekly sync".
        ffmpeg({"-i", file("speech.wav"), "-c:a", "aac", "-metadata", "title=  Weekly sync\n", file("Talk.m4a")});
        return folder_ / "Talk.m4a";
    case blankTitle: return fromTone("blank-title.mp3", {"-c:a", "libmp3lame", "-metadata", "title= \n  \n"});
    case stereo:
        // Expressions split by "|" are channels: 440 Hz at 0.6 on the left, 1000 Hz at 0.2 on the
        // right, so a swapped or dropped channel can be told by pitch and level.
        ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*440*t)|0.2*sin(2*PI*1000*t):s=48000:d=2", "-c:a",
                "pcm_s16le", file("stereo.wav")});
        return folder_ / "stereo.wav";
    case surround:
        // Of the six channels only front left and front right carry a tone; the other four are
        // silent.
        ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*440*t)|0.4*sin(2*PI*1000*t)|0|0|0|0:s=48000:d=2:c=5.1",
                "-c:a", "pcm_s16le", file("surround.wav")});
        return folder_ / "surround.wav";
    case twoTracks:
        // The two -map options keep both audio tracks; by default ffmpeg would choose just one.
        ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=2", "-f", "lavfi", "-i",
                "aevalsrc=0.5*sin(2*PI*1000*t):s=48000:d=2", "-map", "0", "-map", "1", "-c:a", "aac", "-b:a", "128k",
                file("two-tracks.mp4")});
        return folder_ / "two-tracks.mp4";
    case video:
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:d=2", "-f", "lavfi", "-i",
                "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=2",
                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file("video.mp4")});
        return folder_ / "video.mp4";
    case silentVideo:
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                "-an", file("silent-video.mp4")});
        return folder_ / "silent-video.mp4";
    case matroska: return fromTone("talk.mkv", {"-c:a", "aac"});
    case empty:
        std::ofstream(file("empty.mp3"));
        return folder_ / "empty.mp3";
    case truncated: {
        const auto whole = fromTone("whole.mp4", {"-c:a", "aac"});
        const auto size = std::filesystem::file_size(whole);
        std::filesystem::copy_file(whole, folder_ / "truncated.mp4");
        // ffmpeg writes an MP4's index (moov) after the sample data unless told otherwise, so
        // cutting the file in half loses the index.
        std::filesystem::resize_file(folder_ / "truncated.mp4", size / 2);
        return folder_ / "truncated.mp4";
    }
    case scrambled: {
        // Here faststart puts the index ahead of the sample data, so it stays readable while the
        // bytes after "mdat" are overwritten.
        const auto whole = fromTone("scrambled.mp4", {"-c:a", "aac", "-movflags", "+faststart"});
        std::fstream file(whole, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes {std::istreambuf_iterator<char>(file), {}};
        const auto data = bytes.find("mdat");
        if (data == std::string::npos) throw std::runtime_error("no sample data to scramble");
        // The fixed seed gives the same noise on every run.
        std::minstd_rand random(1);
        file.seekp(static_cast<std::streamoff>(data + 4));
        // Starts past the four-letter tag and runs to the end of the file, so the file's size and
        // the box's own header stay as they were.
        for (auto index = data + 4; index < bytes.size(); ++index) file.put(static_cast<char>(random() & 0xff));
        return whole;
    }
    case textAsMP4:
        std::ofstream(file("notes.mp4")) << "Agenda\n\n1. Budget\n2. Hiring\n";
        return folder_ / "notes.mp4";
    case protectedAudio:
        // Common Encryption covers the audio samples, not the container's structure, so the file
        // can be opened but not decoded without the key.
        return fromTone("protected.m4a", {"-c:a", "aac", "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
                                          "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid",
                                          "a7e61c373e219033c21091fa607bf3b8"});
    case lateStart: return fromTone("late.m4a", {"-c:a", "aac", "-output_ts_offset", "1.478"});
    case lateStartVideo:
        // -itsoffset applies to the input that follows it, the tone. The picture runs from 0 to 4
        // seconds and the sound from about 1.478 to 3.478.
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:d=4", "-itsoffset", "1.478", "-i",
                madeOnce(toneWAV).string(), "-map", "0", "-map", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                "-c:a", "aac", file("late-video.mp4")});
        return folder_ / "late-video.mp4";
    case absurdRate: {
        std::string samples;
        for (int index = 0; index < 100'000; ++index) {
            // A square wave that changes sign every ten samples: 0 to 9 are 8000, 10 to 19 are
            // -8000.
            const auto value = static_cast<std::int16_t>(index / 10 % 2 == 0 ? 8000 : -8000);
            samples.push_back(static_cast<char>(value & 0xff));
            samples.push_back(static_cast<char>((value >> 8) & 0xff));
        }
        // The header claims one sample per second, so 200,000 bytes of data stand for 100,000
        // seconds, almost 28 hours.
        writeWAV(folder_ / "one-hertz.wav", 1, 1, false, samples);
        return folder_ / "one-hertz.wav";
    }
    case hugeCommonChunk: {
        const auto aiff = fromTone("huge-comm.aiff");
        // Offset 4 is the chunk's size field, which now claims 2147483647 bytes, far more than the
        // file holds.
        patchAfter(aiff, "COMM", 4, 0x7FFFFFFF);
        return aiff;
    }
    case emptySampleTable: {
        const auto m4a = fromTone("empty-stsc.m4a", {"-c:a", "aac"});
        // The first entry's samples per chunk.
        patchAfter(m4a, "stsc", 16, 0);
        return m4a;
    }
    case nonFinite: {
        std::string samples;
        for (int index = 0; index < 16000; ++index) {
            float value = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * index / 16000.0));
            // The three bad values fall 62.5, 125 and 187.5 milliseconds into a one-second tone,
            // with ordinary samples around them.
            if (index == 1000) value = std::numeric_limits<float>::quiet_NaN();
            if (index == 2000) value = std::numeric_limits<float>::infinity();
            if (index == 3000) value = -std::numeric_limits<float>::infinity();
            std::uint32_t bits = 0;
            // Copies the float's bit pattern into an integer so that its bytes can be written low
            // byte first on any machine.
            std::memcpy(&bits, &value, sizeof bits);
            for (int byte = 0; byte < 4; ++byte) samples.push_back(static_cast<char>((bits >> (8 * byte)) & 0xff));
        }
        writeWAV(folder_ / "non-finite.wav", 16000, 1, true, samples);
        return folder_ / "non-finite.wav";
    }
    }
    // Every case above returns or throws, so this is reached just for a value that has no case.
    throw std::runtime_error("unknown test file");
}

} // namespace BrevitorKit::Testing
