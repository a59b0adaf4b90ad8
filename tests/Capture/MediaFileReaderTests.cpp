/*
 * Runs media files through the reader's two halves, hearing the sound and seeing the pictures, and
 * checks what comes out, what is reported and what is left on disk. Files come from shared
 * fixtures or are made on demand with ffmpeg. Sound goes either to a recording fake of the
 * on-device transcriber or to a server with scripted replies, and the server tests rebuild the
 * pieces sent from its requests. Each read is given a parent for its frames folders, which the
 * tests look through after failed and stopped reads.
 */
#include "BrevitorKit/Capture/MediaFileReader.h"

#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/ChildProcess.h"
#include "support/DrawnPictures.h"
#include "support/MediaFixtures.h"
#include "support/ServerStandInFixture.h"
#include "support/TemporaryFolder.h"
#include "support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;
using Fixture = MediaFixtures::Fixture;
namespace fs = std::filesystem;

namespace {

fs::path fixtureFile(Fixture fixture) { return MediaFixtures::shared().path(fixture); }

// Files of these tests, made once for the whole program.
class Files {
public:
    enum class Kind {
        slides, // 1920 × 1080, two slides of 5 s, no sound
        talkingSlides, // 640 × 360, two slides of 5 s, with a tone
        tone, // 5 s of a 440 Hz tone, AAC
        brokenOff, // 6 s of tone, then a part of the file that can't be read
        unknownCodec, // a sound track of a codec nothing decodes
        subtitlesOnly, // a file of nothing but subtitles
        unknownDuration, // Matroska written as a stream: no duration
        protectedUnknown // protected samples of a codec nothing decodes
    };

    // The one Files object is made on the first call and lives until the program ends, and its
    // folder with it. The lock is held while a file is made, so a second thread asking for the
    // same kind waits and gets the finished file. make() must therefore not call get(), which
    // would lock the same mutex again.
    static fs::path get(Kind kind)
    {
        static Files files;
        std::lock_guard lock(files.mutex_);
        if (auto found = files.made_.find(kind); found != files.made_.end()) return found->second;
        // The right side runs first, so if make() throws, no empty path is stored and the next
        // request tries again.
        return files.made_[kind] = files.make(kind);
    }

private:
    // Overwrites the bytes `offset` bytes after the start of the first `tag` in the file.
    static void patch(const fs::path& file, const std::string& tag, std::size_t offset, const std::string& value)
    {
        // Opened for reading and writing together, the file keeps its content. Only as many bytes
        // as `value` has are replaced, so lengths and offsets recorded elsewhere in the file still
        // hold.
        std::fstream stored(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes {std::istreambuf_iterator<char>(stored), {}};
        const auto found = bytes.find(tag);
        if (found == std::string::npos) throw std::runtime_error("no " + tag + " in " + file.string());
        stored.clear();
        // The stream has one position for reading and writing, and reading left it at the end. The
        // offset counts from the first letter of the tag: 0 replaces the tag itself, 4 the bytes
        // right after a tag of four letters.
        stored.seekp(static_cast<std::streamoff>(found + offset));
        stored << value;
    }

    // Names a codec nothing decodes in the sound's decoder description, which would
    // otherwise stand in for an unknown sample format.
    static void unknownObjectType(const fs::path& file)
    {
        std::fstream stored(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes {std::istreambuf_iterator<char>(stored), {}};
        // The search starts at "esds", so the same bytes earlier in the file are passed over. If
        // "esds" is absent, its position is npos and the outer search fails as well, which ends in
        // the throw.
        const auto description = bytes.find(std::string("\x04\x80\x80\x80", 4), bytes.find("esds"));
        if (description == std::string::npos) throw std::runtime_error("no decoder description in " + file.string());
        stored.clear();
        stored.seekp(static_cast<std::streamoff>(description + 5));
        stored.put('\xf0');
    }

    fs::path make(Kind kind)
    {
        const auto tone = [&](const std::string& name, double seconds, std::vector<std::string> options) {
            std::vector<std::string> arguments {
                "-f", "lavfi", "-i", "sine=f=440:sample_rate=16000:d=" + std::to_string(seconds)};
            arguments.insert(arguments.end(), options.begin(), options.end());
            arguments.push_back((folder_ / name).string());
            VideoFixtures::ffmpeg(arguments);
            return folder_ / name;
        };
        switch (kind) {
        case Kind::slides:
            VideoFixtures::slides(folder_ / "slides.mp4", 1920, 1080, 5, 2, false);
            return folder_ / "slides.mp4";
        case Kind::talkingSlides:
            VideoFixtures::slides(folder_ / "talking.mp4", 640, 360, 5, 2, true);
            return folder_ / "talking.mp4";
        case Kind::tone: return tone("tone.m4a", 5, {"-c:a", "aac"});
        case Kind::brokenOff: {
            // A list of two parts of 6 s each, the second of which is missing.
            tone("first.m4a", 6, {"-c:a", "aac"});
            const auto file = folder_ / "joined.ffconcat";
            // gone.m4a is never written, so the list promises 12 s of which only 6 can be read.
            // The unnamed stream closes at the end of the statement, so the list is complete on
            // disk before its path is handed out.
            std::ofstream(file) << "ffconcat version 1.0\nfile 'first.m4a'\nduration 6\nfile 'gone.m4a'\nduration 6\n";
            return file;
        }
        case Kind::unknownCodec: {
            const auto file = tone("unknown.m4a", 2, {"-c:a", "aac"});
            // The sample entry's format.
            patch(file, "mp4a", 0, "xxxx");
            unknownObjectType(file);
            return file;
        }
        case Kind::subtitlesOnly: {
            std::ofstream(folder_ / "words.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
            VideoFixtures::ffmpeg(
                {"-i", (folder_ / "words.srt").string(), "-c:s", "mov_text", (folder_ / "words.mp4").string()});
            return folder_ / "words.mp4";
        }
        case Kind::unknownDuration: {
            const auto file = folder_ / "stream.mka";
            // Written through a pipe, the file can't be gone back over to note its length.
            std::ofstream written(file, std::ios::binary);
            const int status = runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "sine=f=440:d=2", "-c:a", "libopus", "-f", "matroska", "-"},
                [&written](const char* bytes, std::size_t count) {
                    written.write(bytes, static_cast<std::streamsize>(count));
                });
            // A stream remembers a failed write, so this one check covers the blocks written by
            // the callback and the flush; a cut-off file would otherwise pass for a finished one.
            if (status != 0 || !written.flush()) throw std::runtime_error("ffmpeg could not stream the sound");
            return file;
        }
        case Kind::protectedUnknown: {
            const auto file = folder_ / "protected-unknown.m4a";
            fs::copy_file(fixtureFile(Fixture::protectedAudio), file);
            // The format the protected samples stand for.
            patch(file, "frma", 4, "xxxx");
            unknownObjectType(file);
            return file;
        }
        }
        throw std::runtime_error("unknown file");
    }

    TemporaryFolder folder_;
    std::mutex mutex_;
    std::map<Kind, fs::path> made_;
};

Transcript::Segment readerSegment(double start, double end, std::string text)
{
    return {start, end, std::move(text), std::nullopt};
}

// An on-device transcriber that records what it is asked; by default one segment over the
// range asked for, with progress events along the way.
class RecordingTranscriber : public SpeechTranscribing {
public:
    // Replaces the default result when set. It is read without the lock, so it has to be set
    // before the read starts.
    std::function<Transcript(const std::optional<TimeRange>&, const Progress&, std::stop_token)> answer;

    Transcript transcribe(const fs::path& url, const std::optional<std::string>& language,
        const std::optional<TimeRange>& timeRange, const Progress& progress, std::stop_token token) override
    {
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer runs, so calls() shows that a transcription has begun
            // while it is still going on.
            calls_.push_back(timeRange);
            urls_.push_back(url);
            EXPECT_EQ(language, std::nullopt);
        }
        // The lock is released by now. An answer may block until it is stopped, and calls() has to
        // work from another thread meanwhile.
        if (answer) return answer(timeRange, progress, token);
        Transcript transcript;
        // With no range the segment runs from 0 to 1 s; with one it repeats the bounds, which lets
        // a test match segments to ranges. No progress is reported on this path.
        const double start = timeRange ? timeRange->lowerBound : 0;
        const double end = timeRange ? timeRange->upperBound : 1;
        transcript.segments = {readerSegment(start, end, "on the device")};
        return transcript;
    }

    std::vector<std::optional<TimeRange>> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::optional<TimeRange>> calls_;
    std::vector<fs::path> urls_;
};

// The fractions reported, in the order they arrived.
struct ReadingReports {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<double>> values = std::make_shared<std::vector<double>>();
    std::function<void(double)> also;

    MediaFileReader::Progress callback()
    {
        // `also` is copied at this point: setting it after callback() has been called has no
        // effect on the callback handed out.
        return [mutex = mutex, values = values, also = also](double fraction) {
            {
                std::lock_guard lock(*mutex);
                values->push_back(fraction);
            }
            // Called after the lock is let go, so it may take its time or call all() without a
            // deadlock.
            if (also) also(fraction);
        };
    }
    std::vector<double> all() const
    {
        std::lock_guard lock(*mutex);
        return *values;
    }
};

void expectRisingToOne(const std::vector<double>& reports, const std::string& label)
{
    ASSERT_FALSE(reports.empty()) << label;
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i], reports[i - 1]) << label << " #" << i;
    EXPECT_GE(reports.front(), 0) << label;
    EXPECT_EQ(reports.back(), 1) << label;
}

std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path());
    return found;
}

unsigned mode(const fs::path& path)
{
    // Zeroed first, so a failed lstat reads as mode 0 and can't equal 0700. lstat looks at a link
    // itself, not at its target.
    struct stat status { };
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

PixelSize jpegSize(const fs::path& file)
{
    std::ifstream stored(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes {std::istreambuf_iterator<char>(stored), {}};
    return DrawnPictures::decodedJPEG(bytes).size();
}

// Reads with the defaults of these tests: no moderator, no funnel override.
MediaReading readMedia(const fs::path& url, CaptureQuality quality, std::shared_ptr<CloudTranscriber> cloud,
    SpeechTranscribing& onDevice, const fs::path& parent, const MediaFileReader::Progress& progress,
    std::stop_token token = {}, bool keepsPictures = true)
{
    return MediaFileReader::read(
        url, quality, std::move(cloud), onDevice, parent, keepsPictures, nullptr, std::nullopt, progress, token);
}

// Compares the whole error, so the file name inside it counts as well as the kind. Another
// exception type is not caught here and fails the test as it escapes.
template <typename Body> void expectReadingError(InputError expected, Body body)
{
    try {
        body();
        ADD_FAILURE() << "no error for " << expected.value();
    } catch (const InputError& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

// A private parent inside root so deep that no folder fits inside it.
fs::path tooDeepForFolders(const fs::path& root)
{
    fs::path deep = root;
    while (deep.string().size() < 3800)
        deep /= std::string(200, 'd');
    // Brings the whole path to 4090 characters. Linux allows 4096 with the closing zero, so the
    // folder itself can be made, but a slash and a name of five letters inside it no longer fit.
    deep /= std::string(4090 - deep.string().size() - 1, 'e');
    fs::create_directories(deep);
    // Private, so that the parent passes the check on who can reach it and the failure comes
    // later, when a folder is to be made inside.
    fs::permissions(deep, fs::perms(0700));
    return deep;
}

TEST(MediaFileReader, InspectingTellsNameDurationAndTracks)
{
    struct Case {
        fs::path url;
        bool hasVideo;
        bool hasSound;
        double duration;
    };
    const std::vector<Case> cases {
        {fixtureFile(Fixture::video), true, true, 2},
        {fixtureFile(Fixture::silentVideo), true, false, 2},
        {fixtureFile(Fixture::toneM4A), false, true, 2},
        {Files::get(Files::Kind::unknownDuration), false, true, 0},
    };
    for (const auto& [url, hasVideo, hasSound, duration] : cases) {
        const auto source = MediaFileReader::inspect(url);
        EXPECT_EQ(source.name, url.filename().string());
        EXPECT_EQ(source.hasVideo, hasVideo) << url;
        EXPECT_EQ(source.hasSound, hasSound) << url;
        EXPECT_NEAR(source.duration, duration, 0.1) << url;
    }
}

TEST(MediaFileReader, UnreadableAndProtectedFilesFailWithTheirName)
{
    const std::vector<std::pair<fs::path, InputError::Kind>> cases {
        {fixtureFile(Fixture::textAsMP4), InputError::Kind::unreadableMedia},
        {fixtureFile(Fixture::empty), InputError::Kind::unreadableMedia},
        {fixtureFile(Fixture::truncated), InputError::Kind::unreadableMedia},
        {MediaFixtures::shared().scratch("absent.mp4"), InputError::Kind::unreadableMedia},
        {Files::get(Files::Kind::unknownCodec), InputError::Kind::unreadableMedia},
        {Files::get(Files::Kind::subtitlesOnly), InputError::Kind::unreadableMedia},
        {fixtureFile(Fixture::protectedAudio), InputError::Kind::protectedMedia},
        // Protection is told before anything about the tracks.
        {Files::get(Files::Kind::protectedUnknown), InputError::Kind::protectedMedia},
    };
    // One parent serves all cases, so the check at the end shows that none of the refused reads
    // left a folder.
    TemporaryFolder parent;
    RecordingTranscriber onDevice;
    for (const auto& [url, kind] : cases) {
        const auto name = url.filename().string();
        const auto expected = kind == InputError::Kind::protectedMedia ? InputError::protectedMedia(name)
                                                                       : InputError::unreadableMedia(name);
        // Inspecting and reading have to give the same error with the same name, and the read has
        // to fail before the transcriber is asked.
        expectReadingError(expected, [&] { MediaFileReader::inspect(url); });
        expectReadingError(
            expected, [&] { readMedia(url, CaptureQuality::standard, nullptr, onDevice, parent.path(), {}); });
    }
    EXPECT_TRUE(onDevice.calls().empty());
    EXPECT_TRUE(entries(parent.path()).empty());
}

TEST(MediaFileReader, EachHalfRunsOnlyWhenItsTrackAndQualityAllowIt)
{
    struct Case {
        std::string label;
        fs::path url;
        CaptureQuality quality;
        bool transcript;
        bool visual;
        // Seconds of the file the reports stand for; none: only rising to 1 is checked.
        std::optional<std::vector<double>> positions;
    };
    // The large last position means the end: it is divided by the duration and capped at 1. For a
    // 2 s tone the list 0.5, 1, 1.5, 2, 1e9 becomes 0.25, 0.5, 0.75, 1, 1. An empty list means no
    // report at all, not even the final 1.
    const std::vector<Case> cases {
        // The on-device fake reports 0.5 s steps: the progress follows the hearing alone.
        {"sound alone", fixtureFile(Fixture::toneM4A), CaptureQuality::standard, true, false,
            std::vector<double> {0.5, 1, 1.5, 2, 1e9}},
        {"video alone", fixtureFile(Fixture::silentVideo), CaptureQuality::standard, false, true,
            std::vector<double> {0, 1, 1e9}},
        {"video at sound only", fixtureFile(Fixture::video), CaptureQuality::soundOnly, true, false, std::nullopt},
        {"neither half", fixtureFile(Fixture::silentVideo), CaptureQuality::soundOnly, false, false,
            std::vector<double> {}},
        {"both halves", fixtureFile(Fixture::video), CaptureQuality::standard, true, true, std::nullopt},
        {"no duration", Files::get(Files::Kind::unknownDuration), CaptureQuality::standard, true, false,
            std::vector<double> {0.5, 1, 1.5, 2, 1e9}},
    };
    for (const auto& [label, url, quality, transcript, visual, positions] : cases) {
        // The measured duration is used, since a file may not be exactly 2 s long and the
        // fractions below are compared exactly.
        const double duration = MediaFileReader::inspect(url).duration;
        TemporaryFolder parent;
        RecordingTranscriber onDevice;
        onDevice.answer
            = [](const std::optional<TimeRange>& range, const SpeechTranscribing::Progress& progress, std::stop_token) {
                  EXPECT_EQ(range, std::nullopt);
                  // The download event must not appear as a reading fraction: the lists for sound
                  // alone have four steps and the end, and nothing for it.
                  progress(TranscriptionProgress::downloadingModel(0.5));
                  for (double done : {0.5, 1.0, 1.5, 2.0})
                      progress(TranscriptionProgress::transcribing(done, 2));
                  Transcript heard;
                  heard.segments = {readerSegment(0, 2, "heard")};
                  return heard;
              };
        ReadingReports reports;
        const auto reading = readMedia(url, quality, nullptr, onDevice, parent.path(), reports.callback());
        EXPECT_EQ(reading.transcript.has_value(), transcript) << label;
        EXPECT_FALSE(reading.transcribedInCloud) << label << ": transcribed on the device";
        EXPECT_EQ(reading.visual.has_value(), visual) << label;
        EXPECT_EQ(onDevice.calls().size(), transcript ? 1u : 0u) << label;
        if (positions) {
            // A duration of 0 reports 1 whatever the position.
            std::vector<double> expected;
            for (const double at : *positions)
                expected.push_back(duration > 0 ? std::min(at / duration, 1.0) : 1);
            EXPECT_EQ(reports.all(), expected) << label;
        } else
            expectRisingToOne(reports.all(), label);
        if (reading.visual) {
            EXPECT_EQ(reading.visual->folder.parent_path(), parent.path()) << label;
            EXPECT_EQ(mode(reading.visual->folder), 0700u) << label;
            ASSERT_TRUE(reading.visual->picturesFolder) << label;
            EXPECT_EQ(mode(*reading.visual->picturesFolder), 0700u) << label;
            // The 2 s clips give two frames, at 0 and 1 s, as the positions of the silent one
            // show.
            EXPECT_EQ(reading.visual->sampled, 2) << label;
            EXPECT_EQ(reading.visual->dropped, 0) << label << ": every frame of a file is handled";
        } else {
            EXPECT_TRUE(entries(parent.path()).empty()) << label;
        }
    }
}

TEST(MediaFileReader, NothingHeardOnTheDeviceLeavesTheTranscriptAbsent)
{
    TemporaryFolder parent;
    // An empty transcript and a noSpeech error have to come to the same: no transcript, no
    // exception. The answer reports no progress, so the final 1 is the only report.
    for (const bool fails : {false, true}) {
        RecordingTranscriber onDevice;
        onDevice.answer = [fails](const std::optional<TimeRange>&, const SpeechTranscribing::Progress&,
                              std::stop_token) -> Transcript {
            if (fails) throw InputError::noSpeech("tone.m4a");
            return {};
        };
        ReadingReports reports;
        const auto reading = readMedia(fixtureFile(Fixture::toneM4A), CaptureQuality::standard, nullptr, onDevice,
            parent.path(), reports.callback());
        EXPECT_EQ(reading.transcript, std::nullopt);
        EXPECT_FALSE(reading.transcribedInCloud);
        EXPECT_EQ(reports.all(), std::vector<double> {1});
    }
}

TEST(MediaFileReader, FramesParentsThatOthersCouldReachAreRefusedBeforeAnythingStarts)
{
    TemporaryFolder root;
    const auto open = root / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0755));
    const auto others = root / "others";
    fs::create_directory(others, open);
    fs::permissions(others, fs::perms(0700));
    // Mode 0700 alone must not be enough when the folder belongs to someone else. Giving a folder
    // to another user needs root, so the test stops here without it.
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    const auto privateOne = root / "private";
    fs::create_directory(privateOne);
    fs::permissions(privateOne, fs::perms(0700));
    const auto link = root / "link";
    // The link leads to a folder with the right mode and owner, so the refusal is for the link.
    fs::create_directory_symlink(privateOne, link);
    const auto file = root / "file";
    std::ofstream(file) << "not a folder";

    for (const auto& parent : {open, others, link, file, root / "missing", fs::temp_directory_path()}) {
        RecordingTranscriber onDevice;
        // Other tests make folders in the shared temporary directory meanwhile: only the
        // folders of this test's own are counted.
        const bool counted = fs::is_directory(parent) && !fs::is_symlink(parent) && parent != fs::temp_directory_path();
        // Listing a file or a missing path would throw, so those stay at 0. The link is ruled out
        // as well because is_directory() follows it; its target is looked at after the loop.
        const auto before = counted ? entries(parent).size() : 0;
        EXPECT_THROW(readMedia(fixtureFile(Fixture::video), CaptureQuality::standard, nullptr, onDevice, parent, {}),
            fs::filesystem_error)
            << parent;
        EXPECT_TRUE(onDevice.calls().empty()) << parent;
        if (counted) {
            EXPECT_EQ(entries(parent).size(), before) << parent;
        }
    }
    EXPECT_TRUE(entries(privateOne).empty()) << "nothing made through the link";

    // The user's own frames folder is the one to use.
    const auto cache = root / "cache";
    // The lookup answers for XDG_CACHE_HOME alone, so the folder lies under this test's root and
    // not in the cache of the user running it.
    const auto frames = FrameFolders::privateFolder([&](const std::string& name) -> std::optional<std::string> {
        if (name == "XDG_CACHE_HOME") return cache.string();
        return std::nullopt;
    });
    RecordingTranscriber onDevice;
    const auto reading
        = readMedia(fixtureFile(Fixture::video), CaptureQuality::standard, nullptr, onDevice, frames, {});
    ASSERT_TRUE(reading.visual);
    EXPECT_EQ(reading.visual->folder.parent_path(), frames);
    EXPECT_EQ(mode(reading.visual->folder), 0700u);
}

class MediaFileReaderOverServer : public ServerStandInTest {
protected:
    std::shared_ptr<CloudTranscriber> cloud(CloudTranscriber::Settings settings = MediaFileReader::cloudSettings)
    {
        auto client
            = std::make_shared<ProxyTranscriptionClient>(server.baseURL(), "key", std::make_shared<CurlTransport>());
        // The pause before a second attempt is not waited for.
        return CloudTranscriber::make(client, settings, std::nullopt, [](double, std::stop_token) {});
    }

    // The pieces the server was sent, as ranges of seconds, in time order.
    std::vector<TimeRange> pieces() const
    {
        // 6 is the length of "start="; stod stops at the first character that is not part of a
        // number, so parameters behind it do no harm.
        std::vector<TimeRange> found;
        for (const auto& request : server.requests()) {
            const double start = std::stod(request.query.substr(request.query.find("start=") + 6));
            // The body is sound of 16-bit samples at 16000 a second: 64000 bytes are 32000
            // samples, or 2 s.
            const TimeRange range {start, start + double(request.bodySize / 2) / 16000};
            // A second attempt sends the same start and the same number of bytes, which gives
            // exactly equal doubles, so repeats are dropped without a tolerance.
            if (std::find(found.begin(), found.end(), range) == found.end()) found.push_back(range);
        }
        std::sort(found.begin(), found.end(),
            [](const TimeRange& a, const TimeRange& b) { return a.lowerBound < b.lowerBound; });
        return found;
    }

    TemporaryFolder parent;
    RecordingTranscriber onDevice;
};

TEST_F(MediaFileReaderOverServer, TheCloudTranscriptWinsAndAnEmptyOneIsAbsent)
{
    server.script("POST", "/v1/transcribe",
        StandInReply::json(200, {{"segments", {{{"start", 0.5}, {"end", 1.5}, {"text", "from the server"}}}}}));
    ReadingReports reports;
    auto reading = readMedia(
        Files::get(Files::Kind::tone), CaptureQuality::standard, cloud(), onDevice, parent.path(), reports.callback());
    ASSERT_TRUE(reading.transcript);
    EXPECT_EQ(reading.transcript->segments, (std::vector {readerSegment(0.5, 1.5, "from the server")}));
    EXPECT_TRUE(reading.transcribedInCloud);
    EXPECT_TRUE(onDevice.calls().empty());
    expectRisingToOne(reports.all(), "cloud");
    EXPECT_EQ(server.requestCount(), 1u) << "a 5 s file is one piece";

    // An answer without segments counts as no transcript, and then the cloud flag is off as well.
    server.script("POST", "/v1/transcribe", StandInReply::json(200, {{"segments", nlohmann::json::array()}}));
    reading = readMedia(Files::get(Files::Kind::tone), CaptureQuality::standard, cloud(), onDevice, parent.path(), {});
    EXPECT_EQ(reading.transcript, std::nullopt);
    EXPECT_FALSE(reading.transcribedInCloud);

    // Sound that decodes to nothing at all leaves nothing to send.
    const auto sent = server.requestCount();
    reading
        = readMedia(fixtureFile(Fixture::scrambled), CaptureQuality::standard, cloud(), onDevice, parent.path(), {});
    EXPECT_EQ(reading.transcript, std::nullopt);
    EXPECT_EQ(server.requestCount(), sent);
}

TEST_F(MediaFileReaderOverServer, FailedPiecesAreFilledOnTheDeviceOverExactlyTheirRange)
{
    server.setDefault(StandInReply::text(500, "down"));
    const auto reading = readMedia(
        Files::get(Files::Kind::tone), CaptureQuality::standard, cloud({1, 2, 0.01f}), onDevice, parent.path(), {});
    const auto sent = pieces();
    ASSERT_EQ(sent.size(), 3u) << "5 s in pieces of at most 2 s";
    std::vector<TimeRange> filled;
    for (const auto& range : onDevice.calls()) {
        // A call without a range would mean the whole file was transcribed again instead of one
        // piece.
        ASSERT_TRUE(range);
        filled.push_back(*range);
    }
    std::sort(filled.begin(), filled.end(),
        [](const TimeRange& a, const TimeRange& b) { return a.lowerBound < b.lowerBound; });
    ASSERT_EQ(filled.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // The server's ranges are rebuilt from sample counts, hence a small tolerance. The lists
        // have the same length, so a piece that was tried twice is still filled only once.
        EXPECT_NEAR(filled[i].lowerBound, sent[i].lowerBound, 1e-6) << i;
        EXPECT_NEAR(filled[i].upperBound, sent[i].upperBound, 1e-6) << i;
    }
    ASSERT_TRUE(reading.transcript);
    EXPECT_EQ(reading.transcript->segments.size(), 3u);
    EXPECT_TRUE(reading.transcribedInCloud) << "a cloud transcriber was given and a transcript came out";
}

TEST_F(MediaFileReaderOverServer, SoundThatBreaksOffMidwayKeepsWhatWasRead)
{
    server.setDefault(
        StandInReply::json(200, {{"segments", {{{"start", 1}, {"end", 2}, {"text", "before the break"}}}}}));
    ReadingReports reports;
    // 6 s of readable sound in pieces of at most 3 s makes two or more, so at least two uploads
    // are due although the rest can't be read.
    const auto reading = readMedia(Files::get(Files::Kind::brokenOff), CaptureQuality::standard, cloud({2, 3, 0.01f}),
        onDevice, parent.path(), reports.callback());
    ASSERT_TRUE(reading.transcript);
    EXPECT_TRUE(reading.transcribedInCloud);
    EXPECT_GE(server.requestCount(), 2u) << "the pieces read before the break were sent";
    const auto sent = pieces();
    ASSERT_FALSE(sent.empty());
    // The file promises 12 s, so an end beyond 6.5 would mean that something was sent for the part
    // that is missing.
    EXPECT_LT(sent.back().upperBound, 6.5) << "the sound ended at the break";
    expectRisingToOne(reports.all(), "broken sound");
}

TEST_F(MediaFileReaderOverServer, APipelineThatCantBeMadeStopsTheUploadsAndFailsTheRead)
{
    // The server holds every upload: only stopping them ends the read.
    server.setDefault(StandInReply::never());
    const auto deep = tooDeepForFolders(parent.path());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(readMedia(Files::get(Files::Kind::talkingSlides), CaptureQuality::standard, cloud({1, 1, 0.01f}),
                     onDevice, deep, {}),
        fs::filesystem_error);
    // No upload ever finishes, so none makes room for another and the count can't pass the limit,
    // however long the file is.
    EXPECT_LE(server.requestCount(), CloudTranscriber::maxUploadsInFlight);
    // The bound tells giving up the uploads from waiting on them. The steady clock is not moved by
    // changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(onDevice.calls().empty());
    EXPECT_TRUE(entries(deep).empty());
}

// The pipeline's failure is told before a stop that came at the same moment.
TEST(MediaFileReader, APipelineThatCantBeMadeFailsTheReadEvenWithAStopBeside)
{
    TemporaryFolder parent;
    const auto deep = tooDeepForFolders(parent.path());
    std::stop_source stop;
    RecordingTranscriber onDevice;
    onDevice.answer = [&](const std::optional<TimeRange>&, const SpeechTranscribing::Progress&, std::stop_token) {
        // The stop comes from inside the hearing, while the seeing half fails to make its folder.
        // Whichever is first, the file system error has to come out, not Cancelled.
        stop.request_stop();
        return Transcript {};
    };
    EXPECT_THROW(readMedia(Files::get(Files::Kind::talkingSlides), CaptureQuality::standard, nullptr, onDevice, deep,
                     {}, stop.get_token()),
        fs::filesystem_error);
    // Shows that the hearing did run; if it had not, no stop would have been asked for and the two
    // would never have met.
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_TRUE(entries(deep).empty());
}

TEST_F(MediaFileReaderOverServer, AStopDuringTheHearingCancelsTheUploadsAndRemovesTheFolders)
{
    server.setDefault(StandInReply::never());
    std::stop_source stop;
    auto reading = std::async(std::launch::async, [&] {
        return readMedia(Files::get(Files::Kind::talkingSlides), CaptureQuality::standard, cloud({1, 1, 0.01f}),
            onDevice, parent.path(), {}, stop.get_token());
    });
    // Waiting for one request makes sure an upload is being held when the stop comes, rather than
    // stopping a read that has not begun.
    ASSERT_TRUE(server.waitForRequests(1));
    stop.request_stop();
    ASSERT_EQ(reading.wait_for(20s), std::future_status::ready) << "the held uploads were given up";
    EXPECT_THROW(reading.get(), Cancelled);
    EXPECT_TRUE(entries(parent.path()).empty());
    EXPECT_TRUE(onDevice.calls().empty()) << "nothing filled after a stop";
}

TEST(MediaFileReader, AStopDuringTheSeeingOrOnTheDeviceEndsTheReadWithItsFoldersGone)
{
    for (const bool onTheDevice : {false, true}) {
        TemporaryFolder parent;
        RecordingTranscriber onDevice;
        std::stop_source stop;
        onDevice.answer = [&](const std::optional<TimeRange>&, const SpeechTranscribing::Progress&,
                              std::stop_token token) -> Transcript {
            // Holds on until it is stopped, as a long transcription would.
            std::mutex mutex;
            // Nothing notifies this variable and the predicate stays false; only the stop token
            // ends the wait. A stop that came before the wait is noticed too, so none is lost.
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, token, [] { return false; });
            throw Cancelled();
        };
        ReadingReports reports;
        // The seeing half stops the read from its first report on.
        if (!onTheDevice)
            reports.also = [&](double fraction) {
                // A report of 0 lets the read go on; the first fraction above 0 stops it midway.
                // Later reports ask again, which has no effect.
                if (fraction > 0) stop.request_stop();
            };
        // The sound is needed to reach the transcriber; the silent slides leave the reports to the
        // seeing half alone.
        const auto url = onTheDevice ? Files::get(Files::Kind::talkingSlides) : Files::get(Files::Kind::slides);
        auto reading = std::async(std::launch::async, [&] {
            return readMedia(
                url, CaptureQuality::standard, nullptr, onDevice, parent.path(), reports.callback(), stop.get_token());
        });
        if (onTheDevice) {
            // The call is on record before the answer starts to wait, so this loop ends with the
            // read already in the transcriber.
            while (onDevice.calls().empty())
                std::this_thread::sleep_for(1ms);
            stop.request_stop();
        }
        ASSERT_EQ(reading.wait_for(60s), std::future_status::ready);
        EXPECT_THROW(reading.get(), Cancelled);
        EXPECT_TRUE(entries(parent.path()).empty()) << onTheDevice;
    }

    // A read stopped before it starts makes nothing.
    TemporaryFolder parent;
    RecordingTranscriber onDevice;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(readMedia(fixtureFile(Fixture::video), CaptureQuality::standard, nullptr, onDevice, parent.path(), {},
                     stopped.get_token()),
        Cancelled);
    EXPECT_TRUE(entries(parent.path()).empty());
}

TEST(MediaFileReader, KeptPicturesAreGrabbedAgainAtFullSizeOrStayAsThePipelineWroteThem)
{
    for (const bool fileGoesAway : {false, true}) {
        TemporaryFolder copies;
        const auto url = copies / "slides.mp4";
        // Works on a copy, because the replacement below would spoil the shared file for other
        // tests.
        fs::copy_file(Files::get(Files::Kind::slides), url);
        ReadingReports reports;
        // Once the last frame is in, the file is replaced by one that is no video at all.
        const auto notVideo = copies / "notes.mp4";
        fs::copy_file(fixtureFile(Fixture::textAsMP4), notVideo);
        if (fileGoesAway)
            reports.also = [&](double fraction) {
                // The rename takes notes.mp4 away, so the exists() check lets only the first late
                // report do it; a second rename would throw. With frames a second apart in the 10
                // s file, the one at 8 s reports 0.8 and the last, at 9 s, 0.9.
                if (fraction >= 0.85 && fs::exists(notVideo)) fs::rename(notVideo, url);
            };
        TemporaryFolder parent;
        RecordingTranscriber onDevice;
        const auto reading
            = readMedia(url, CaptureQuality::standard, nullptr, onDevice, parent.path(), reports.callback());
        ASSERT_TRUE(reading.visual);
        ASSERT_FALSE(reading.visual->pictures.empty()) << "slides that stay are kept";
        for (const auto& picture : reading.visual->pictures) {
            EXPECT_EQ(picture.url.parent_path(), *reading.visual->picturesFolder);
            // 1920 × 1080 means the picture was grabbed again from the file; 1024 × 576 is what
            // the pipeline wrote, and it must survive when the file can no longer be read as
            // video.
            EXPECT_EQ(jpegSize(picture.url), fileGoesAway ? (PixelSize {1024, 576}) : (PixelSize {1920, 1080}))
                << picture.time;
            // Pictures grabbed again must be as private as the first ones: no rights for group or
            // others.
            EXPECT_EQ(mode(picture.url) & 077, 0u);
        }
        std::vector<fs::path> leftovers;
        for (const auto& entry : entries(*reading.visual->picturesFolder))
            if (entry.extension() == ".new") leftovers.push_back(entry);
        EXPECT_TRUE(leftovers.empty()) << "no half-written file is left";
        expectRisingToOne(reports.all(), "pictures");
        reading.visual->deleteFiles();
    }
}

} // namespace
