/*
 * Starts the outside programs that recording tests capture: a window of slides, and sound played
 * by paplay. SlideShow and Playback each hold one child process, begun in the constructor and
 * killed in the destructor, so neither outlives its test. spokenTrack makes the sound to play by
 * running espeak-ng and sox, and keeps the finished WAV files in a temporary folder for later
 * calls.
 */
#include "support/SlideShow.h"

#include "support/TemporaryFolder.h"

#include <csignal>
#include <mutex>
#include <stdexcept>

namespace BrevitorKit::Testing {

const std::vector<SlideShowSlide>& SlideShow::slides()
{
    static const std::vector<SlideShowSlide> shown = {
        {"Quarterly Review", {"Sales grew twelve percent", "Costs fell in every region"}, false},
        {"Product Roadmap", {"Search ships in May", "Offline mode after that"}, true},
        {"Hiring Plan", {"Two engineers", "One designer"}, false},
        {"Next Steps", {"Budget review on Friday", "Launch checklist"}, true},
    };
    return shown;
}

std::filesystem::path SlideShow::program() { return BREVITOR_SLIDE_SHOW; }

SlideShow::SlideShow(int x, int y, int width, int height)
    : width_(width)
    , height_(height)
{
    child_ = std::make_unique<Child>(program(),
        std::vector<std::string> {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height)});
    if (!child_->started()) throw std::runtime_error("the slide show did not start");
    // Blocks until the program reports its window. An exception from here on skips ~SlideShow,
    // which leaves the cleanup to child_ itself.
    const auto line = child_->readLine();
    if (!line || !line->starts_with("ready ")) throw std::runtime_error("the slide show's window did not come");
    // The six characters of "ready " are skipped and the rest is read as a decimal number: "ready
    // 4194307" gives window 4194307.
    window_ = std::uint32_t(std::stoul(line->substr(6)));
}

SlideShow::~SlideShow() { kill(); }

void SlideShow::kill()
{
    if (!child_) return;
    // child_ stays set, so the destructor repeats both calls after a test has killed the program
    // itself.
    child_->kill(SIGKILL);
    child_->wait();
}

Playback::Playback(const std::filesystem::path& wav)
{
    child_ = std::make_unique<Child>("/usr/bin/paplay", std::vector<std::string> {wav.string()});
    if (!child_->started()) throw std::runtime_error("paplay did not start");
}

Playback::~Playback()
{
    child_->kill(SIGKILL);
    child_->wait();
}

bool Playback::finish()
{
    const auto end = child_->wait();
    // False when paplay was ended by a signal, and also when it exited with an error.
    return end.exited && end.status == 0;
}

std::filesystem::path spokenTrack(double seconds)
{
    static std::mutex mutex;
    static TemporaryFolder folder;
    // Held while the track is made, so a second caller waits and then finds the finished file.
    std::lock_guard lock(mutex);
    // Named by milliseconds, so each length has its own file: 20 seconds gives "spoken-20000.wav".
    const auto track = folder / ("spoken-" + std::to_string(int(seconds * 1000)) + ".wav");
    if (std::filesystem::exists(track)) return track;

    const auto run = [](const std::vector<std::string>& arguments) {
        if (runProgram(arguments) != 0)
            throw std::runtime_error("could not make the spoken track with " + arguments[0]);
    };
    static const char* const sentences[] = {
        "Welcome to the quarterly review.",
        "Sales grew twelve percent this quarter.",
        "Costs fell in every region.",
        "Next we look at the product roadmap.",
        "Search ships in May.",
        "We plan to hire two engineers and one designer.",
        "The budget review is on Friday.",
    };
    std::vector<std::string> join = {"sox"};
    const auto gap = (folder / "gap.wav").string();
    run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", gap, "trim", "0", "1.2"});
    // Spoken sentences and pauses, over and over, until the track is long enough.
    double length = 0;
    // For 20 seconds this makes 6 rounds, since 5 reach only 17.5 and 6 reach 21. From the eighth
    // round on, the sentences repeat and their files are reused.
    for (std::size_t i = 0; length < seconds; ++i) {
        const auto spoken = (folder / ("sentence" + std::to_string(i % std::size(sentences)) + ".wav")).string();
        if (!std::filesystem::exists(spoken))
            run({"espeak-ng", "-s", "150", "-w", spoken, sentences[i % std::size(sentences)]});
        join.push_back(spoken);
        join.push_back(gap);
        // espeak-ng speaks about two words a second; a sentence and its pause take about 3.5 s.
        length += 3.5;
    }
    const auto speech = (folder / "speech.wav").string();
    // sox takes its last file name as the output, so this must follow all the inputs.
    join.push_back(speech);
    run(join);
    const auto tone = (folder / "tone.wav").string();
    const auto total = std::to_string(seconds);
    run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", tone, "synth", total, "sine", "440", "vol", "0.02"});
    // The tone lasts the full time, so the mix does too even if the speech is shorter; trim cuts
    // longer speech. The track is written last, so a failure in an earlier step leaves no file
    // that a later call would take for finished.
    run({"sox", "-m", speech, tone, "-r", "16000", "-c", "1", "-b", "16", track.string(), "trim", "0", total});
    return track;
}

} // namespace BrevitorKit::Testing
