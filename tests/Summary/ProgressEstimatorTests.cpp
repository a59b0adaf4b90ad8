#include "BrevitorKit/Summary/ProgressEstimator.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

namespace {

const ProgressEstimator::Date start = ProgressEstimator::Date{} + std::chrono::hours(24 * 365 * 30);

ProgressEstimator::Date after(double seconds)
{
    return start + std::chrono::duration_cast<ProgressEstimator::Date::duration>(std::chrono::duration<double>(seconds));
}

TEST(ProgressEstimator, NothingIsKnownBeforeTheChunkCount)
{
    ProgressEstimator estimator(start);
    for (int i = 1; i <= 3; ++i) estimator.record(SummaryProgress::mapped(i, 3), after(10 * i));
    EXPECT_EQ(estimator.completedCalls, 3);
    EXPECT_EQ(estimator.fraction(), std::nullopt);
    EXPECT_EQ(estimator.secondsRemaining(), std::nullopt);
}

TEST(ProgressEstimator, ChunkCountSetsTheExpectedCalls)
{
    struct Case {
        std::int64_t chunks, expected;
    };
    for (const auto& c : {Case{0, 1}, Case{1, 2}, Case{5, 6}, Case{10, 12}, Case{11, 14}}) {
        SCOPED_TRACE(c.chunks);
        ProgressEstimator estimator(start);
        estimator.record(SummaryProgress::chunked(c.chunks), after(1));
        EXPECT_EQ(estimator.completedCalls, 0);
        EXPECT_EQ(estimator.lastEventAt, std::nullopt);
        EXPECT_EQ(estimator.expectedCalls, c.expected);
        EXPECT_EQ(estimator.fraction(), 0.0);
    }
}

TEST(ProgressEstimator, NeverClaimsCompletion)
{
    ProgressEstimator estimator(start);
    estimator.record(SummaryProgress::chunked(10), start);
    for (int i = 1; i <= 10; ++i) estimator.record(SummaryProgress::mapped(i, 10), after(2 * i));
    estimator.record(SummaryProgress::combined(1, 1, 2), after(22));
    EXPECT_EQ(estimator.expectedCalls, 12);
    estimator.record(SummaryProgress::combined(1, 2, 2), after(24));
    EXPECT_EQ(estimator.completedCalls, 12);
    EXPECT_EQ(estimator.expectedCalls, 13);
    EXPECT_EQ(estimator.lastEventAt, after(24));
    EXPECT_DOUBLE_EQ(*estimator.fraction(), 12.0 / 13.0);

    // A late chunk count below the calls already made still gives at most 0.99.
    estimator.record(SummaryProgress::chunked(2), after(26));
    EXPECT_EQ(estimator.expectedCalls, 3);
    EXPECT_EQ(estimator.fraction(), 0.99);
    EXPECT_EQ(estimator.secondsRemaining(), 0.0) << "negative remaining is raised to 0";
}

TEST(ProgressEstimator, TimeEstimateOnlyForLongRuns)
{
    struct Case {
        const char* name;
        int calls;
        double lastAfter;
        std::int64_t chunks;
        std::optional<double> remaining;
    };
    const Case cases[] = {
        {"one call is too few", 1, 30, 8, std::nullopt},
        {"two calls in 4 s of 10", 2, 4, 8, 16.0},
        {"two calls in 2 s of 4: short run", 2, 2, 3, std::nullopt},
        {"exactly 15 s in all is not shown", 2, 3, 8, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressEstimator estimator(start);
        estimator.record(SummaryProgress::chunked(c.chunks), start);
        for (int i = 1; i <= c.calls; ++i)
            estimator.record(SummaryProgress::mapped(i, c.chunks), after(c.lastAfter * i / c.calls));
        EXPECT_EQ(estimator.secondsRemaining(), c.remaining);
    }
}

} // namespace
