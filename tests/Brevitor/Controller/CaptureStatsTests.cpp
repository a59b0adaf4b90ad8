/*
 * Checks the bookkeeping of CaptureStats without a running ticker: values go in through its
 * methods, then the getters and the signals sent are compared with what they should be. The heat
 * source is replaced by a lambda, so results don't depend on the machine. SignalCounter attaches a
 * spy to each signal it finds by reflection, and its sent() empties the spies, so each check sees
 * just what happened since the check before. It must be built after the CaptureStats it watches
 * and queried on the same thread, as in these tests.
 */
#include "Brevitor/Controller/CaptureStats.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Brevitor;
using namespace BrevitorKit;

namespace {

// Counts every changed signal of one CaptureStats.
class SignalCounter {
public:
    explicit SignalCounter(const CaptureStats& stats)
    {
        // Starting at methodOffset() leaves out what QObject itself declares, such as destroyed,
        // so the total holds just the signals CaptureStats adds.
        const auto& meta = CaptureStats::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const auto method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            spies_.emplace(method.name().toStdString(), std::make_unique<QSignalSpy>(&stats, method));
        }
    }

    // The signals sent since the last call, with how often; each spy starts again.
    std::map<std::string, int> sent()
    {
        // Signals that stayed quiet get no entry, so comparing the whole map also proves that
        // nothing else was sent.
        std::map<std::string, int> counts;
        for (auto& [name, spy] : spies_) {
            if (spy->count() > 0) counts[name] = int(spy->count());
            spy->clear();
        }
        return counts;
    }

    std::size_t signalCount() const { return spies_.size(); }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

// Sets the heat source alone; the other sources keep their defaults. The value is captured by
// copy, so the lambda doesn't depend on the caller's variable.
CaptureStats::Sources fixedHeat(ThermalState heat)
{
    CaptureStats::Sources sources;
    sources.thermalState = [heat] { return heat; };
    return sources;
}

TEST(CaptureStats, VideoAreaBooksEachClosedSpanOnce)
{
    // The last two numbers are width and height as shares of the picture: a covers 0.5 * 0.4 = 0.2
    // of it, b covers 1 * 0.5 = 0.5.
    const Rect a {0.25, 0.25, 0.5, 0.4};
    const Rect b {0, 0, 1, 0.5};
    struct Change {
        std::optional<Rect> area;
        double at;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        double seconds;
        double shareSeconds;
        std::int64_t count;
        std::optional<CaptureStats::OpenVideoArea> open;
    };
    // A span is booked when its area gives way to another or to none, and share seconds weigh it
    // by the area's size. In the last case A is open for 10 s and B for 20 s: 30 s in all, and 10
    // * 0.2 + 20 * 0.5 = 12 share seconds. Closing counts as a change too, hence 3. Repeating a
    // rectangle is no change, so the span keeps its first start, 10.
    const Case cases[] = {
        {"none while none is open", {{std::nullopt, 5}}, 0, 0, 0, std::nullopt},
        {"the same rectangle twice", {{a, 10}, {a, 12}}, 0, 0, 1, CaptureStats::OpenVideoArea {a, 10}},
        {"area A from 10 s to 25 s", {{a, 10}, {std::nullopt, 25}}, 15, 15 * 0.5 * 0.4, 2, std::nullopt},
        {"an earlier time books 0", {{a, 10}, {b, 4}}, 0, 0, 2, CaptureStats::OpenVideoArea {b, 4}},
        {"a time that is not a number books 0", {{a, 10}, {std::nullopt, std::nan("")}}, 0, 0, 2, std::nullopt},
        {"A, then B, then none", {{a, 0}, {b, 10}, {std::nullopt, 30}}, 30, 10 * 0.2 + 20 * 0.5, 3, std::nullopt},
    };
    for (const auto& [name, changes, seconds, shareSeconds, count, open] : cases) {
        CaptureStats stats(fixedHeat(ThermalState::nominal));
        SignalCounter told(stats);
        for (const auto& change : changes)
            stats.videoArea(change.area, change.at);
        EXPECT_DOUBLE_EQ(stats.videoAreaSeconds(), seconds) << name;
        EXPECT_DOUBLE_EQ(stats.videoAreaShareSeconds(), shareSeconds) << name;
        EXPECT_EQ(stats.videoAreaChanges(), count) << name;
        EXPECT_EQ(stats.openVideoArea(), open) << name;
        // Asking for no area while none is open must not send a signal either.
        if (count == 0) {
            EXPECT_TRUE(told.sent().empty()) << name;
        }
    }
}

TEST(CaptureStats, CountsFramesSoundPhrasesAndTheTimeline)
{
    CaptureStats stats(fixedHeat(ThermalState::nominal));
    stats.frame(true);
    stats.frame(false);
    stats.sound(2, true);
    stats.sound(3.5, false);
    stats.addPhrase();
    VisualTimeline timeline;
    // Four moments are kept: two to describe, one with text only and one capped. The capped one
    // counts as kept but in neither of the other two figures, so 2 + 1 is less than 4.
    timeline.moments
        = {{1, FrameDecision::Use::textOnly, "a", std::nullopt}, {2, FrameDecision::Use::describe, "", "/frames/2.jpg"},
            {3, FrameDecision::Use::describe, "", "/frames/3.jpg"}, {4, FrameDecision::Use::capped, "b", std::nullopt}};
    timeline.dropped = 5;
    stats.seen(timeline);

    EXPECT_EQ(stats.frames(), 2);
    EXPECT_EQ(stats.blackFrames(), 1);
    EXPECT_EQ(stats.soundSeconds(), 5.5);
    EXPECT_EQ(stats.silentSoundSeconds(), 2);
    // Audible time is what remains of the total without the silent part: 5.5 - 2 = 3.5.
    EXPECT_EQ(stats.audibleSeconds(), 3.5);
    EXPECT_EQ(stats.phrases(), 1);
    EXPECT_EQ(stats.seenKept(), 4);
    EXPECT_EQ(stats.seenDescribed(), 2);
    EXPECT_EQ(stats.seenTextOnly(), 1);
    EXPECT_EQ(stats.seenDropped(), 5);

    // Counts at their limit stay there.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // One more step from here would overflow a signed integer, which is undefined in C++, so the
    // counters have to stop at the limit instead of wrapping.
    stats.setFrames(largest);
    stats.setBlackFrames(largest);
    stats.setPhrases(largest);
    stats.setVideoAreaChanges(largest);
    stats.frame(true);
    stats.addPhrase();
    // No area was open, so this opening is a real change and would raise the count.
    stats.videoArea(Rect {0, 0, 1, 1}, 0);
    EXPECT_EQ(stats.frames(), largest);
    EXPECT_EQ(stats.blackFrames(), largest);
    EXPECT_EQ(stats.phrases(), largest);
    EXPECT_EQ(stats.videoAreaChanges(), largest);
}

TEST(CaptureStats, SignalsOnlyOnARealChange)
{
    // Shared with the lambda, so the test can change the heat after the object has been built.
    auto heat = std::make_shared<ThermalState>(ThermalState::nominal);
    CaptureStats::Sources sources;
    sources.thermalState = [heat] { return *heat; };
    CaptureStats stats(sources);
    EXPECT_EQ(stats.worstHeat(), ThermalState::nominal);
    SignalCounter told(stats);
    // A wrong total shows that a signal was added or removed, and guards the checks below from
    // passing because no spy was attached.
    ASSERT_EQ(told.signalCount(), 22u);

    // A new object is already what reset() gives it.
    stats.reset();
    EXPECT_TRUE(told.sent().empty());

    // The escape takes exactly four hex digits, so the 576 after it is ordinary text.
    stats.setFrameSize("1024\u00D7576 px");
    stats.setFrameSize("1024\u00D7576 px");
    EXPECT_EQ(told.sent(), (std::map<std::string, int> {{"frameSizeChanged", 1}}));
    stats.setFrameSize("no frames");
    EXPECT_EQ(told.sent(), (std::map<std::string, int> {{"frameSizeChanged", 1}}));

    VisualTimeline timeline;
    timeline.moments = {{1, FrameDecision::Use::textOnly, "a", std::nullopt}};
    stats.seen(timeline);
    EXPECT_EQ(told.sent(), (std::map<std::string, int> {{"seenKeptChanged", 1}, {"seenTextOnlyChanged", 1}}));
    // A timeline replaces the earlier figures and isn't added to them: the same one again leaves 1
    // kept moment, not 2, and so sends nothing.
    stats.seen(timeline);
    EXPECT_TRUE(told.sent().empty());

    stats.sound(1, true);
    EXPECT_EQ(told.sent(), (std::map<std::string, int> {{"soundSecondsChanged", 1}, {"silentSoundSecondsChanged", 1}}));
    stats.sound(0, false);
    EXPECT_TRUE(told.sent().empty());

    // Setters given the value already held stay quiet as well.
    stats.setSamples({});
    stats.setOpenVideoArea(std::nullopt);
    stats.setWorstHeat(ThermalState::nominal);
    EXPECT_TRUE(told.sent().empty());

    // reset() tells only what it changed, and takes the heat of the moment.
    *heat = ThermalState::serious;
    // Six properties differ from their fresh state here. The heat goes to serious, not back to
    // nominal, because reset() reads the source again.
    stats.reset();
    EXPECT_EQ(told.sent(),
        (std::map<std::string, int> {{"frameSizeChanged", 1}, {"seenKeptChanged", 1}, {"seenTextOnlyChanged", 1},
            {"silentSoundSecondsChanged", 1}, {"soundSecondsChanged", 1}, {"worstHeatChanged", 1}}));
    EXPECT_EQ(stats.worstHeat(), ThermalState::serious);
    EXPECT_EQ(stats.frameSize(), "");
}

} // namespace
