// What a long recording costs: an in-process recording of the slide show's window (its moving
// pattern, looping speech over a quiet tone) with live captions (PocketSphinx), the server
// transcriber, descriptions and moderation against the server stand-in, then stop, finishing
// and the save into a history file. The stand-in runs in a child process (forked before any
// thread starts), so that its work is not counted.
//
// Processor seconds per recorded second are read by stage: every long-lived thread names
// itself, /proc/self/task/*/stat is read once a second, each thread's last reading is kept and
// the readings are grouped by name (a thread that ends loses at most its last second). "other"
// is the process total less the named groups. Also printed: the finishing's processor and
// wall seconds (stop to the entry stored) and each of its stages, the peak resident memory
// (VmHWM) and the resident memory at the end of each recording.
//
// The finishing's stages are told apart from outside the model: the drain ends when the capture
// events thread has gone and the live transcript's finish when the live threads have (both
// watched every millisecond from the stop), the others at the model's changes on the GUI thread (the
// capture closed, the server's transcriber gone, the timeline, the descriptions, the summary,
// done), then the hand-over to the history and its answer.
//
// In the same run and over the same input, each heavy stage alone: the capture session of the
// same window at the same quality for as long, feeding a frame pipeline with its moderator (the
// capture's and the pipeline's threads counted apart), and live captions over the track that
// was played, fed at real time in 0.1 s chunks as the road's capture hands them over, so that
// the recogniser does the same work as in the road (fed faster it decodes longer stretches at
// a time, which costs less).
//
// Needs the test services (an X server and a PulseAudio server with a null sink, as
// scripts/test starts them). It records a 10- and a 30-minute recording;
// BREVITOR_ROAD_BENCH_MINUTES sets one shorter length for both, for a trial.
#include "support/RoadWiring.h"

#include "Brevitor/Platform/KeepAwake/KeepAwake.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Capture/FrameFunnelSettings.h"
#include "BrevitorKit/Capture/FramePipeline.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Platform/Process/ThermalState.h"
#include "support/RecordModelProbe.h"
#include "support/SlideShow.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

std::string standInURL;

const double ticks = double(sysconf(_SC_CLK_TCK));

// The processor seconds in a stat line (after the name in parentheses).
double statSeconds(const std::string& line, std::string* name = nullptr)
{
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return 0;
    if (name) *name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // Fields 3 to 13, then utime and stime.
    for (int i = 3; i <= 13; ++i)
        rest >> field;
    double user = 0, system = 0;
    rest >> user >> system;
    return (user + system) / ticks;
}

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

double processSeconds() { return statSeconds(firstLine("/proc/self/stat")); }

// A field of /proc/self/status in megabytes.
double statusMegabytes(const std::string& key)
{
    std::ifstream file("/proc/self/status");
    for (std::string line; std::getline(file, line);)
        if (line.starts_with(key + ":")) return std::atof(line.c_str() + key.size() + 1) / 1024;
    return 0;
}

// The stage a thread belongs to, by its name.
std::string stageOf(const std::string& name, bool mainThread)
{
    if (mainThread || name == "Capture events") return "event loop";
    if (name == "X11 capture" || name == "Sound capture" || name == "CaptureSession") return "capture";
    if (name == "Frame pipeline") return "frame pipeline";
    if (name == "Moderation") return "moderation";
    if (name == "Live analysis" || name == "Live results" || name == "Live captions") return "live captions";
    if (name == "Cloud upload") return "cloud uploads";
    return "";
}

// Each thread's last reading, read once a second on a thread of its own (counted as other).
class ThreadClock {
public:
    ThreadClock()
        : start_(processSeconds())
    {
        sample();
        base_ = last_;
        sampler_ = std::jthread([this](std::stop_token token) {
            while (!token.stop_requested()) {
                sample();
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    }
    ~ThreadClock() { sampler_ = {}; }

    // Processor seconds by stage since the clock started, with "other" and "total".
    std::map<std::string, double> stages()
    {
        sample();
        std::lock_guard lock(mutex_);
        std::map<std::string, double> by;
        for (const auto& [tid, reading] : last_) {
            const auto stage = stageOf(reading.first, tid == getpid());
            if (stage.empty()) continue;
            const auto base = base_.find(tid);
            by[stage] += reading.second - (base != base_.end() ? base->second.second : 0);
        }
        double named = 0;
        for (const auto& [stage, seconds] : by)
            named += seconds;
        by["total"] = processSeconds() - start_;
        by["other"] = by["total"] - named;
        return by;
    }

private:
    void sample()
    {
        std::map<pid_t, std::pair<std::string, double>> now;
        if (auto* dir = opendir("/proc/self/task")) {
            while (auto* entry = readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                std::string name;
                const double seconds
                    = statSeconds(firstLine(std::string("/proc/self/task/") + entry->d_name + "/stat"), &name);
                now[pid_t(std::atoi(entry->d_name))] = {name, seconds};
            }
            closedir(dir);
        }
        std::lock_guard lock(mutex_);
        for (auto& [tid, reading] : now)
            last_[tid] = reading;
    }

    std::mutex mutex_;
    double start_;
    std::map<pid_t, std::pair<std::string, double>> last_;
    std::map<pid_t, std::pair<std::string, double>> base_;
    std::jthread sampler_;
};

// The tids of the threads named one of `names`.
std::vector<pid_t> threadsNamed(const std::vector<std::string>& names)
{
    std::vector<pid_t> found;
    if (auto* dir = opendir("/proc/self/task")) {
        while (auto* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string name;
            statSeconds(firstLine(std::string("/proc/self/task/") + entry->d_name + "/stat"), &name);
            if (std::find(names.begin(), names.end(), name) != names.end())
                found.push_back(pid_t(std::atoi(entry->d_name)));
        }
        closedir(dir);
    }
    return found;
}

// The finishing's marks: wall milliseconds since the stop and the process's processor seconds
// at that moment, by mark. The first of each mark counts.
class FinishingMarks {
public:
    struct Mark {
        double wallMs = 0;
        double cpu = 0;
    };
    struct Seconds {
        double wall = 0;
        double cpu = 0;
    };

    void start()
    {
        std::lock_guard lock(mutex_);
        marks_.clear();
        wall_.start();
        cpuAtStart_ = processSeconds();
    }

    void note(const std::string& name)
    {
        const Mark mark {double(wall_.nsecsElapsed()) / 1e6, processSeconds()};
        std::lock_guard lock(mutex_);
        marks_.try_emplace(name, mark);
    }

    // A mark's wall and processor seconds since the start.
    std::optional<Seconds> since(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        const auto found = marks_.find(name);
        if (found == marks_.end()) return std::nullopt;
        return Seconds {found->second.wallMs / 1000, found->second.cpu - cpuAtStart_};
    }

    // Each stage's wall and processor seconds: from the previous mark that was noted to its own.
    std::vector<std::pair<std::string, Seconds>> stages(const std::vector<std::pair<std::string, std::string>>& order)
    {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::string, Seconds>> out;
        Mark previous {0, cpuAtStart_};
        for (const auto& [stage, mark] : order) {
            const auto found = marks_.find(mark);
            // A thread's end is seen up to a millisecond late: a mark before the previous one
            // counts as nothing.
            if (found == marks_.end() || found->second.wallMs < previous.wallMs) {
                out.push_back({stage, {}});
                continue;
            }
            out.push_back({stage, {(found->second.wallMs - previous.wallMs) / 1000, found->second.cpu - previous.cpu}});
            previous = found->second;
        }
        return out;
    }

private:
    std::mutex mutex_;
    QElapsedTimer wall_;
    double cpuAtStart_ = 0;
    std::map<std::string, Mark> marks_;
};

// Watches, every millisecond, for each group of threads to have gone, and notes a mark when one has.
class ThreadsGone {
public:
    ThreadsGone(FinishingMarks& marks, std::vector<std::pair<std::string, std::vector<std::string>>> groups)
    {
        std::vector<std::pair<std::string, std::vector<pid_t>>> watched;
        for (const auto& [mark, names] : groups)
            watched.push_back({mark, threadsNamed(names)});
        watcher_ = std::jthread([&marks, watched = std::move(watched)](std::stop_token token) mutable {
            while (!token.stop_requested() && !watched.empty()) {
                for (auto at = watched.begin(); at != watched.end();) {
                    auto& tids = at->second;
                    std::erase_if(tids, [](pid_t tid) {
                        return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) != 0;
                    });
                    if (tids.empty()) {
                        marks.note(at->first);
                        at = watched.erase(at);
                    } else {
                        ++at;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

private:
    std::jthread watcher_;
};

class NoKeepAwake final : public KeepAwake {
public:
    std::unique_ptr<AwakeHold> begin(const std::string&) override { return std::make_unique<NoHold>(); }

private:
    struct NoHold final : AwakeHold {
        bool isHeld() const override { return false; }
    };
};

// Runs the GUI thread's event loop, as the application does, until `done` holds (checked five
// times a second) or `limitMs` pass; the tests' own wait checks without sleeping and would count
// as a busy event loop.
void runEventsUntil(const std::function<bool()>& done, int limitMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > limitMs) loop.quit();
    });
    check.start(200);
    if (!done()) loop.exec();
}

// The stages alone, per recorded second, for a length (minutes).
std::map<double, std::map<std::string, double>> alone;
std::map<double, std::map<std::string, double>> together;

void report(benchmark::State& state, const std::map<std::string, double>& stages, double recorded)
{
    for (const auto& [stage, seconds] : stages)
        state.counters[stage + " s/s"] = seconds / recorded;
}

// The road: record, stop, finish and save.
void BM_Road(benchmark::State& state)
{
    const double minutes = double(state.range(0)) / 10;
    const double recorded = minutes * 60;
    for (auto _ : state) {
        TemporaryFolder folder;
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        SlideShow show(40, 40, 960, 540);
        const auto track = spokenTrack(recorded + 30);
        RoadWiring wiring(standInURL, folder / "history");
        UserDefaults defaults(QString::fromStdString((folder / "settings.json").string()));
        RecordModel model(defaults, RecordModel::Seams {systemClock(), systemSleep, std::make_shared<NoKeepAwake>()});
        RecordModelProbe probe(model);
        model.requestAttention = [] {};
        wiring.install(model);
        probe.setFilter(slideShowPick(show));
        probe.setSourceName("A window");
        probe.setPhase(Phase::ready);
        probe.prepareTranscriber();
        // The idle stop never ends the recording early.
        probe.setIdleLimit(recorded * 10);

        ThreadClock clock;
        QElapsedTimer wall;
        wall.start();
        model.begin();
        Playback playback(track);
        runEventsUntil([&] { return model.stats().soundSeconds() >= recorded; }, int(recorded * 1000) + 60000);
        const double recordedNow = model.stats().soundSeconds();
        const double footprint = statusMegabytes("VmRSS");
        const auto stages = clock.stages();

        // The finishing's marks on the GUI thread, from the stop on.
        FinishingMarks marks;
        bool finishing = false;
        const auto noteOn = [&](auto signal, std::string name) {
            QObject::connect(&model, signal, &model, [&, name] {
                if (finishing) marks.note(name);
            });
        };
        noteOn(&RecordModel::sessionChanged, "capture closed");
        noteOn(&RecordModel::cloudChanged, "server transcript");
        noteOn(&RecordModel::visualChanged, "timeline");
        noteOn(&RecordModel::descriptionsChanged, "descriptions");
        noteOn(&RecordModel::summaryChanged, "summary");
        QObject::connect(&model, &RecordModel::phaseChanged, &model, [&] {
            if (finishing && model.phase() == Phase::done) marks.note("done");
        });
        const auto handOver = model.onFinished;
        model.onFinished = [&, handOver](const HistoryEntry& entry, SaveCompletion completion) {
            marks.note("handed over");
            handOver(entry, [&, completion = std::move(completion)](SaveOutcome outcome) {
                marks.note("stored");
                if (completion) completion(outcome);
            });
        };

        const double cpuAtStop = processSeconds();
        const auto wallAtStop = wall.elapsed();
        marks.start();
        finishing = true;
        std::optional<ThreadsGone> gone;
        gone.emplace(marks,
            std::vector<std::pair<std::string, std::vector<std::string>>> {
                {"drained", {"Capture events"}}, {"live transcript", {"Live analysis", "Live results"}}});
        model.stop();
        runEventsUntil([&] { return !wiring.outcomes.empty(); }, 600000);
        // From the stop to the history's answer, as it came: the wait above looks only five
        // times a second.
        const auto stored = marks.since("stored");
        const double finishingCPU = stored ? stored->cpu : processSeconds() - cpuAtStop;
        const double finishingWall = stored ? stored->wall : double(wall.elapsed() - wallAtStop) / 1000;
        gone.reset();
        for (const auto& [stage, mark] : marks.stages({{"drain", "drained"}, {"flush and close", "capture closed"},
                 {"live transcript finish", "live transcript"}, {"cloud finish", "server transcript"},
                 {"frame pipeline finish", "timeline"}, {"descriptions", "descriptions"}, {"summary", "summary"},
                 {"to done", "done"}, {"entry", "handed over"}, {"store", "stored"}})) {
            state.counters["finishing " + stage + " wall s"] = mark.wall;
            state.counters["finishing " + stage + " cpu s"] = mark.cpu;
        }
        state.SetIterationTime(double(wall.elapsed()) / 1000);

        together[minutes] = stages;
        together[minutes]["recorded"] = recordedNow;
        report(state, stages, recordedNow);
        state.counters["recorded s"] = recordedNow;
        state.counters["finishing cpu s"] = finishingCPU;
        state.counters["finishing wall s"] = finishingWall;
        state.counters["footprint MB"] = footprint;
        state.counters["peak MB"] = statusMegabytes("VmHWM");
        state.counters["stored"] = wiring.outcomes == std::vector<SaveOutcome> {SaveOutcome::stored};
        ::unsetenv("XDG_CACHE_HOME");
    }
}

// The capture session of the same window at the same quality, for as long, feeding a frame
// pipeline with its moderator; the capture's and the pipeline's threads are counted apart.
void BM_CaptureAndPipelineAlone(benchmark::State& state)
{
    const double minutes = double(state.range(0)) / 10;
    const double recorded = minutes * 60;
    for (auto _ : state) {
        TemporaryFolder folder;
        SlideShow show(40, 40, 960, 540);
        const auto filter = slideShowPick(show);
        ThreadClock clock;
        const auto started = std::chrono::steady_clock::now();
        {
            CaptureSession session(filter->content, CaptureSettings(CaptureQuality::standard, false, true, true));
            session.start({});
            auto moderator = std::make_shared<ProxyPictureModerator>(
                standInURL, RoadWiring::accountKey, std::make_shared<CurlTransport>());
            FramePipeline pipeline(FrameFunnelSettings::forQuality(CaptureQuality::standard), folder.path(),
                systemThermalState(), moderator, {}, {}, true, session.fullFrames());
            double heard = 0;
            while (heard < recorded) {
                auto event = session.events().receive();
                if (!event) break;
                if (auto* frame = event->as<CaptureEvent::Frame>()) pipeline.submit(frame->frame);
                if (auto* audio = event->as<CaptureEvent::Audio>()) heard += audio->chunk.duration();
            }
            session.stop();
            const auto timeline = pipeline.finish(heard);
            timeline.deleteFrames();
            timeline.deletePictures();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        auto stages = clock.stages();
        alone[minutes]["capture"] = stages["capture"] / recorded;
        alone[minutes]["frame pipeline"] = (stages["frame pipeline"] + stages["moderation"]) / recorded;
        report(state, stages, recorded);
    }
}

// Live captions over the track that was played, fed at real time in 0.1 s chunks, as the road's
// capture hands them over; then its finish, timed apart.
void BM_LiveCaptionsAlone(benchmark::State& state)
{
    const double minutes = double(state.range(0)) / 10;
    const double recorded = minutes * 60;
    const auto track = spokenTrack(recorded + 30);
    // 16-bit mono at 16 kHz after a 44-byte header (sox writes no other chunks).
    std::ifstream file(track, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    const auto samples = std::min<std::size_t>((bytes.size() - 44) / 2, std::size_t(recorded * 16000));
    const auto* pcm = reinterpret_cast<const std::int16_t*>(bytes.data() + 44);
    for (auto _ : state) {
        ThreadClock clock;
        const auto started = std::chrono::steady_clock::now();
        auto live = LiveTranscriber::start(PocketSphinxTranscriber(), std::nullopt, {}, {}, {});
        const std::int64_t step = 1600;
        auto due = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < samples; at += step) {
            std::this_thread::sleep_until(due);
            due += std::chrono::milliseconds(100);
            const auto count = std::int64_t(std::min<std::size_t>(step, samples - at));
            auto buffer = *PCMBuffer::make(PCMFormat::speech(), count);
            buffer.setFrameLength(count);
            for (std::int64_t i = 0; i < count; ++i)
                buffer.floatChannelData(0)[i] = float(pcm[at + std::size_t(i)]) / 32768;
            live->append(AudioChunk(std::move(buffer), std::int64_t(at)));
        }
        const auto finishing = std::chrono::steady_clock::now();
        const double cpuAtFinish = processSeconds();
        benchmark::DoNotOptimize(live->finish({}));
        state.counters["finish wall s"]
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - finishing).count();
        state.counters["finish cpu s"] = processSeconds() - cpuAtFinish;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        auto stages = clock.stages();
        alone[minutes]["live captions"] = stages["total"] / recorded;
        report(state, stages, recorded);
    }
}

std::vector<std::int64_t> lengths()
{
    // Tenths of a minute.
    if (const char* value = std::getenv("BREVITOR_ROAD_BENCH_MINUTES"); value && std::atof(value) > 0)
        return {std::int64_t(std::atof(value) * 10)};
    return {100, 300};
}

// The stand-in in a child process that ends with its parent.
void startStandIn()
{
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ends[0]);
        ServerStandIn server;
        server.start();
        answerRecordings(server);
        const auto url = server.baseURL() + "\n";
        if (write(ends[1], url.data(), url.size()) < 0) _exit(1);
        close(ends[1]);
        for (;;)
            pause();
    }
    close(ends[1]);
    char text[128] = {};
    if (read(ends[0], text, sizeof text - 1) <= 0) std::abort();
    close(ends[0]);
    standInURL = std::string(text).substr(0, std::string(text).find('\n'));
}

} // namespace

int main(int argc, char** argv)
{
    // Forked before any thread starts.
    startStandIn();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    for (const auto length : lengths()) {
        benchmark::RegisterBenchmark("Road", BM_Road)
            ->Arg(length)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("CaptureAndPipelineAlone", BM_CaptureAndPipelineAlone)
            ->Arg(length)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("LiveCaptionsAlone", BM_LiveCaptionsAlone)
            ->Arg(length)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto& [minutes, stages] : together) {
        const double recorded = stages.count("recorded") ? stages.at("recorded") : minutes * 60;
        double sum = 0;
        for (const auto& [stage, perSecond] : alone[minutes])
            sum += perSecond;
        const double road = stages.at("total") / recorded;
        std::printf("%.1f min: road %.3f cpu s per recorded s; stages alone %.3f (capture %.3f, frame pipeline %.3f, "
                    "live captions %.3f); ratio %.2f (goal at most 1.15)\n",
            minutes, road, sum, alone[minutes]["capture"], alone[minutes]["frame pipeline"],
            alone[minutes]["live captions"], sum > 0 ? road / sum : 0);
    }
    return 0;
}
