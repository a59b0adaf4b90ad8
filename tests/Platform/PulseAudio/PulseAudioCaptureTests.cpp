/*
 * Records real sound from a PulseAudio server through CaptureSession and checks the events that
 * come out. A Tone writes a sine wave to a file and plays it into a sink on its own thread, while
 * the test thread reads session.events() and measures each chunk's level. The session is started
 * before the tone, so the recording already runs when the sound begins. Most of the tests also
 * count threads before a session and after its scope has closed, to show that capture leaves none
 * behind.
 */
#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Capture/SystemCaptureStream.h"
#include "support/CaptureServices.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"
#include "support/X11TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// The sink whose monitor scripts/test makes the default source: what the "microphone" hears.
constexpr const char* microphoneSink = "glanceway_microphone";

// Plays a tone of that level (peak) for that long into a sink, with pacat, on a thread.
class Tone {
public:
    // The whole wave is on disk before playing begins: 1.5 seconds at 16000 frames a second make
    // 24000 floats. The file is named after the sink, so two tones for one sink need folders of
    // their own.
    Tone(const std::string& folder, const std::string& sink, double seconds, double peak = 0.5)
    {
        path_ = folder + "/tone-" + sink + ".raw";
        std::ofstream out(path_, std::ios::binary);
        const int rate = 16000;
        for (int i = 0; i < int(seconds * rate); ++i) {
            const float v = float(peak * std::sin(2 * M_PI * 440.0 * i / rate));
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
        // Closed by hand because the stream would otherwise flush only when the constructor ends,
        // after pacat may have begun to read the file.
        out.close();
        // Started in the body, when status_ already holds its -1, so the exit status can't be
        // overwritten by the member's initializer. The thread keeps a pointer to this object,
        // which must therefore stay where it is until the join.
        player_ = std::thread([this, sink] {
            status_ = runProgram({"pacat", "--playback", "--raw", "--format=float32le", "--rate=16000",
                                  "--channels=1", "--device=" + sink, path_});
        });
    }
    // Joining is valid here even after finish(), which leaves a joinable thread in place. A test
    // that returns early thus still waits for pacat to end.
    ~Tone() { player_.join(); }
    // Waits for pacat and gives its exit status. The join also makes the write to status_ visible
    // to this thread.
    int finish()
    {
        player_.join();
        // An empty thread takes the place of the joined one, since the destructor joins without
        // asking and a second join of the same thread would throw.
        player_ = std::thread([] {});
        return status_;
    }

private:
    std::string path_;
    std::thread player_;
    int status_ = -1;
};

// Root mean square of the first channel. A sine with peak 0.5 measures 0.5 / sqrt(2), about 0.354,
// and an empty buffer counts as 0 instead of dividing by zero.
double level(const PCMBuffer& buffer)
{
    double sum = 0;
    const auto* samples = buffer.floatChannelData(0);
    for (std::int64_t i = 0; i < buffer.frameLength(); ++i)
        sum += double(samples[i]) * samples[i];
    return buffer.frameLength() ? std::sqrt(sum / double(buffer.frameLength())) : 0;
}

CaptureSettings sound(bool audio, bool microphone, std::int64_t rate = 16000)
{
    return CaptureSettings(0, 1024, audio, microphone, rate, false, false);
}

// The options are copied into the factory, so it stays usable after the caller's own have gone.
CaptureStreamFactory streams(SystemCaptureStream::Options options)
{
    return [options](const CaptureContent& content, const CaptureStreamConfiguration& configuration,
                     CaptureStreamDelegate& delegate) -> std::unique_ptr<CaptureStream> {
        return std::make_unique<SystemCaptureStream>(content, configuration, delegate, options);
    };
}

const auto anyWindow = CaptureContent::forWindow(1, {100, 100});

struct Heard {
    std::int64_t chunks = 0;
    double loudest = 0;
};

// Reads chunks of one source until the tone is heard or 200 chunks passed, checking that
// every chunk is 16 kHz mono and follows the one before it without a gap.
template <typename Case>
Heard listen(CaptureSession& session, double until)
{
    Heard heard;
    std::optional<std::int64_t> expected;
    // Events of other kinds use up turns as well, so 400 bounds the events received, not the
    // chunks of this source.
    for (int i = 0; i < 400 && heard.loudest < until; ++i) {
        auto event = session.events().receive();
        if (!event) break;
        const auto* chunk = event->as<Case>();
        if (!chunk) continue;
        const auto& buffer = chunk->chunk.buffer;
        EXPECT_EQ(buffer.format(), PCMFormat::speech());
        if (expected) {
            EXPECT_EQ(chunk->chunk.startFrame, *expected) << "a gap before chunk " << heard.chunks;
        }
        // A chunk that starts at frame 0 and holds 1600 frames requires the next to start at 1600.
        // The first chunk may start anywhere, as nothing is expected yet.
        expected = chunk->chunk.startFrame + buffer.frameLength();
        heard.loudest = std::max(heard.loudest, level(buffer));
        ++heard.chunks;
    }
    return heard;
}

} // namespace

TEST(PulseAudioCapture, ATonePlayedComesAsContinuousSoundChunksAtItsLevel)
{
    BREVITOR_REQUIRE_SERVICE(missingSoundServer());
    TemporaryFolder folder;
    // Taken before the session and the tone exist, so the count after the inner scope must come
    // back to it.
    const int threads = threadCount();
    {
        CaptureSession session(anyWindow, sound(true, false));
        session.start({});
        Tone tone(folder.path().string(), "@DEFAULT_SINK@", 1.5);
        // 0.3 is below the tone's 0.354 but well above silence, so chunks from before the tone or
        // only partly filled by it are passed over.
        const auto heard = listen<CaptureEvent::Audio>(session, 0.3);
        EXPECT_NEAR(heard.loudest, 0.5 / std::sqrt(2.0), 0.05);
        EXPECT_GE(heard.chunks, 1);
        EXPECT_EQ(tone.finish(), 0);
        session.stop();
    }
    EXPECT_EQ(threadsSettledTo(threads), threads);
}

TEST(PulseAudioCapture, TheMicrophoneComesApartFromTheContentsSound)
{
    BREVITOR_REQUIRE_SERVICE(missingSoundServer());
    TemporaryFolder folder;
    CaptureSession session(anyWindow, sound(true, true));
    session.start({});
    Tone tone(folder.path().string(), microphoneSink, 1.5);
    Heard heard;
    double contentLoudest = 0;
    std::optional<std::int64_t> expected;
    // Both sources share one queue of events. Only microphone chunks move the expected frame on,
    // and the sound chunks in between only raise contentLoudest.
    for (int i = 0; i < 400 && heard.loudest < 0.3; ++i) {
        auto event = session.events().receive();
        ASSERT_TRUE(event);
        if (auto audio = event->as<CaptureEvent::Audio>()) contentLoudest = std::max(contentLoudest, level(audio->chunk.buffer));
        if (auto microphone = event->as<CaptureEvent::Microphone>()) {
            if (expected) {
                EXPECT_EQ(microphone->chunk.startFrame, *expected);
            }
            expected = microphone->chunk.startFrame + microphone->chunk.buffer.frameLength();
            heard.loudest = std::max(heard.loudest, level(microphone->chunk.buffer));
        }
    }
    EXPECT_NEAR(heard.loudest, 0.5 / std::sqrt(2.0), 0.05);
    // The tone goes to the microphone's sink alone, so the content's sound received up to then
    // must be close to silence.
    EXPECT_LT(contentLoudest, 0.01);
    tone.finish();
    session.stop();
}

TEST(PulseAudioCapture, NoServerOrNoMicrophoneFailsToStartWithItsCode)
{
    BREVITOR_REQUIRE_SERVICE(missingSoundServer());
    struct Case {
        std::string server;
        std::string microphone;
        bool audio;
        std::int64_t rate;
        CaptureError::Code code;
    };
    // Each row breaks one thing: the server's address, the microphone's name, or the rate. The
    // last row asks for both sources with a bad rate and expects the sound's code, while the row
    // before it leaves the sound out and expects the microphone's.
    for (const auto& c : std::vector<Case>{
             {"unix:/nonexistent/glanceway/native", "@DEFAULT_SOURCE@", true, 16000, CaptureError::Code::soundWouldNotStart},
             {"", "glanceway_no_such_microphone", true, 16000, CaptureError::Code::microphoneWouldNotStart},
             {"", "@DEFAULT_SOURCE@", false, 0, CaptureError::Code::microphoneWouldNotStart},
             {"", "@DEFAULT_SOURCE@", true, -16000, CaptureError::Code::soundWouldNotStart}}) {
        SystemCaptureStream::Options options;
        options.soundServer = c.server;
        options.microphone = c.microphone;
        const int threads = threadCount();
        {
            CaptureSession session(anyWindow, sound(c.audio, true, c.rate), streams(options));
            try {
                session.start({});
                // Reached only when start() returns without throwing, which no row allows.
                ADD_FAILURE() << "started with " << c.server << " " << c.microphone;
            } catch (const CaptureError& error) {
                EXPECT_EQ(error.code(), c.code) << error.what();
            }
        }
        // A start that fails halfway must also end the threads it had begun. The count is taken
        // anew for each row, so a leftover thread is blamed on the right one.
        EXPECT_EQ(threadsSettledTo(threads), threads);
    }
}

TEST(PulseAudioCapture, ASoundServerThatGoesAwayEndsTheCaptureWithAReason)
{
    BREVITOR_REQUIRE_SERVICE(missingSoundServer());
    // A server of this test's own: started in the background, it returns once it is ready.
    TemporaryFolder folder;
    // The folder doubles as the server's XDG_RUNTIME_DIR, which by its specification only the
    // owner may access.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    const auto dir = folder.path().string();
    const auto address = "unix:" + dir + "/native";
    // With -n the server loads just the two modules named here, and the negative idle time keeps
    // it from leaving by itself, so it goes away only when told to below.
    ASSERT_EQ(runProgram({"env", "XDG_RUNTIME_DIR=" + dir, "pulseaudio", "-D", "-n", "--exit-idle-time=-1",
                          "--use-pid-file=yes", "--log-target=file:" + dir + "/log",
                          "-L", "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1",
                          "-L", "module-null-sink sink_name=private"}),
              0);
    const int threads = threadCount();
    {
        SystemCaptureStream::Options options;
        options.soundServer = address;
        options.systemSound = "private.monitor";
        CaptureSession session(anyWindow, sound(true, false), streams(options));
        session.start({});
        // Waiting for a first chunk makes sure the server disappears from a running recording and
        // not from one still starting.
        ASSERT_TRUE(next<CaptureEvent::Audio>(session.events()));
        EXPECT_EQ(runProgram({"pactl", "--server=" + address, "exit"}), 0);
        const auto stopped = next<CaptureEvent::Stopped>(session.events(), 100000);
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(stopped->reason);
        // Either message is accepted, so the test does not depend on which of the two the stream
        // reports.
        EXPECT_TRUE(*stopped->reason == "The sound server went away." || *stopped->reason == "Recording the sound stopped.")
            << *stopped->reason;
        session.stop();
        // stop() must be harmless after the capture has ended by itself, and the queue must then
        // be finished, with nothing after the Stopped event.
        EXPECT_FALSE(session.events().receive());
    }
    EXPECT_EQ(threadsSettledTo(threads), threads);
}
