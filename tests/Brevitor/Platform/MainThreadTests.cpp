/*
 * Tests handing work from background threads to the GUI thread: call waits for the result, post
 * only queues. The test bodies run on the GUI thread themselves, so queued work moves only while
 * they handle events. BeforeQueuedWork uses this to stop a context or a call in the gap between
 * queueing and running, which is where late work could do harm.
 */
#include "Brevitor/Platform/MainThread/MainThread.h"

#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/Channel.h"
#include "BrevitorKit/Concurrency/TaskGroup.h"

#include "support/EventWait.h"
#include "support/ManualSleep.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace Brevitor;
using namespace BrevitorKit;
using Brevitor::Testing::handleEventsUntil;
using BrevitorKit::Testing::ManualSleep;

namespace {

// Does `act` on the GUI thread when the next queued work reaches the application, just before
// that work runs: the moment at which a call is known to be queued.
class BeforeQueuedWork : public QObject {
public:
    explicit BeforeQueuedWork(std::function<void()> act)
        : act_(std::move(act))
    {
        // A filter on the application object sees events for each object of the GUI thread, hence
        // the check of `watched` below.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~BeforeQueuedWork() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Queued work arrives as a MetaCall event. The function is taken out of act_ before it is
        // called, so it runs once even if it causes more such events.
        if (act_ && watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            std::exchange(act_, nullptr)();
        // The event is passed on, so the queued work still gets its turn after `act`.
        return false;
    }

private:
    std::function<void()> act_;
};

TEST(MainThread, CallRunsOnTheGUIThreadAndHandsBackTheResultOrFailure)
{
    QObject context;
    const auto guiThread = std::this_thread::get_id();
    BackgroundTask<std::pair<std::thread::id, int>> answer("worker", [&](std::stop_token token) {
        return MainThread::call(
            &context, [] { return std::pair(std::this_thread::get_id(), 42); }, token);
    });
    // The events must be handled before value() is asked: the worker waits for this thread, and
    // blocking here would leave both waiting.
    ASSERT_TRUE(handleEventsUntil([&] { return answer.isFinished(); }));
    EXPECT_EQ(answer.value(), std::pair(guiThread, 42));

    BackgroundTask<void> refused("worker", [&](std::stop_token token) {
        MainThread::call(
            &context, [] { throw std::runtime_error("refused"); }, token);
    });
    ASSERT_TRUE(handleEventsUntil([&] { return refused.isFinished(); }));
    // The exception crosses threads twice: from the GUI thread to the worker through call, then
    // out of the worker's body through value().
    EXPECT_THROW(refused.value(), std::runtime_error);

    // On the GUI thread itself it runs at once.
    EXPECT_EQ(MainThread::call(&context, [] { return 7; }, {}), 7);
}

TEST(MainThread, CallNeverRunsAfterAStopOrOnceItsContextIsGone)
{
    enum class Way { stoppedBefore, stoppedWhileQueued, contextGoneWhileQueued };
    for (const auto way : {Way::stoppedBefore, Way::stoppedWhileQueued, Way::contextGoneWhileQueued}) {
        SCOPED_TRACE(int(way));
        auto context = std::make_unique<QObject>();
        // A stop source apart from the task's own, so the test alone decides when the call is
        // stopped.
        std::stop_source stop;
        if (way == Way::stoppedBefore) stop.request_stop();
        std::atomic<bool> ran = false;
        std::latch gaveUp(1);
        BackgroundTask<void> worker("worker", [&, target = context.get(), token = stop.get_token()](std::stop_token) {
            try {
                MainThread::call(
                    target, [&] { ran = true; }, token);
            } catch (const Cancelled&) {
                gaveUp.count_down();
                // Thrown on, so that value() below reports the cancellation.
                throw;
            }
        });
        // Installed after the worker has started, yet it misses nothing: no events are handled
        // before the wait below.
        BeforeQueuedWork before([&] {
            if (way == Way::stoppedWhileQueued) {
                stop.request_stop();
                // Holds the GUI thread inside the filter until the worker has left call. Only then
                // does the queued work get its turn, and it must do nothing, since what it refers
                // to may be gone.
                gaveUp.wait();
            }
            if (way == Way::contextGoneWhileQueued) context.reset();
        });
        ASSERT_TRUE(handleEventsUntil([&] { return worker.isFinished(); }));
        // Delivers whatever is still queued, so work that would run late does so before `ran` is
        // checked.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(ran);
        EXPECT_THROW(worker.value(), Cancelled);
    }
}

TEST(MainThread, PostKeepsTheOrderOfEverythingQueued)
{
    QObject context;
    std::vector<int> order;
    BackgroundTask<void> worker("worker", [&](std::stop_token token) {
        for (int i = 0; i < 100; ++i) {
            // Mixes ten calls (5, 15, up to 95) with ninety posts. The call for 5 must run after
            // the posts 0 to 4 and before the post for 6.
            if (i % 10 == 5)
                MainThread::call(
                    &context, [&order, i] { order.push_back(i); }, token);
            else
                MainThread::post(&context, [&order, i] { order.push_back(i); });
        }
    });
    ASSERT_TRUE(handleEventsUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(MainThread, PostRunsOnlyWhileItsContextExists)
{
    bool ran = false;
    auto* context = new QObject;
    MainThread::post(context, [&] { ran = true; });
    delete context;
    // The work was queued while the context lived; delivering it now must find the context gone.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}

// An owner whose bodies wait in each way a body may: in call, in a sleep, in a stop-aware wait.
class Owner : public QObject {
public:
    Owner(const ManualSleep& sleep, Channel<int>& channel, std::atomic<int>& touched)
    {
        // The hour is never waited out: the sleep ends through the stop token when the group is
        // destroyed.
        group_.spawn("sleeps", [sleeper = sleep.sleeper()](std::stop_token token) { sleeper(3600, token); });
        group_.spawn("receives", [&channel](std::stop_token token) { channel.receive(token); });
        calls_.emplace("calls", [this, &touched](std::stop_token token) {
            // The loop has no exit of its own; it ends when call throws after the stop.
            for (;;)
                MainThread::call(
                    this, [this, &touched] { touched += ++calls; }, token);
        });
    }

private:
    // The order matters: calls_ is destroyed first, then group_, and the counter they outlive by
    // none goes last, so no body can touch a member that is gone.
    int calls = 0;
    TaskGroup group_;
    std::optional<BackgroundTask<void>> calls_;
};

TEST(MainThread, AnOwnerDestroyedWhileItsBodiesWaitJoinsThemAndNoLateWorkRuns)
{
    ManualSleep sleep;
    Channel<int> channel;
    std::atomic<int> touched = 0;
    auto* owner = new Owner(sleep, channel, touched);
    // Makes sure that a body is really asleep when the owner goes.
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    // The owner goes while its call is queued; the queued call then finds it gone.
    BeforeQueuedWork before([&] {
        // Runs on the GUI thread while the call waits for that same thread, so the destructor can
        // join only if the stop ends the wait.
        delete owner;
        owner = nullptr;
    });
    ASSERT_TRUE(handleEventsUntil([&] { return owner == nullptr; }));
    QCoreApplication::sendPostedEvents();
    // Zero, since the very first call was still queued when the owner went.
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(sleep.sleeping(), 0u);
}

} // namespace
