#include "BrevitorKit/Platform/PDF/PDFWorker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace BrevitorKit;

namespace {

template <typename Condition> void waitUntil(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

// A job that stands for poppler busy on a file: it runs until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;

    void enter()
    {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    void waitForEntry()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(PDFWorker, JobsRunInTurnOnOneThreadOfTheirOwn)
{
    PDFWorker worker;
    const auto thread = worker.run([] { return std::this_thread::get_id(); }, {});
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(worker.run([] { return std::this_thread::get_id(); }, {}), thread);
    EXPECT_THROW(worker.run([]() -> int { throw std::runtime_error("damaged"); }, {}), std::runtime_error);

    // A job a stopped caller left waiting is never begun, and the next one still runs.
    std::stop_source stopped;
    stopped.request_stop();
    bool begun = false;
    EXPECT_THROW(worker.run([&begun] { return begun = true; }, stopped.get_token()), Cancelled);
    EXPECT_EQ(worker.run([] { return 42; }, {}), 42);
    EXPECT_FALSE(begun);
}

TEST(PDFWorker, AStopLeavesTheRunningJobToEndByItself)
{
    // The threads of earlier workers end on their own; let them.
    waitUntil([] { return PDFWorker::running() == 0; });
    auto gate = std::make_shared<Gate>();
    auto owned = std::make_shared<std::string>("what the job owns");
    const std::weak_ptr<std::string> watched = owned;
    std::stop_source source;
    std::optional<PDFWorker> worker(std::in_place);
    EXPECT_EQ(PDFWorker::running(), 1);

    std::thread stopper([&] {
        gate->waitForEntry();
        source.request_stop();
    });
    EXPECT_THROW(worker->run(
                     [gate, owned = std::move(owned)] {
                         gate->enter();
                         return *owned;
                     },
                     source.get_token()),
        Cancelled);
    stopper.join();
    worker.reset();

    // The caller is gone; the job still holds what it owns, until it ends by itself.
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(PDFWorker::running(), 1);
    gate->release();
    waitUntil([&] { return PDFWorker::running() == 0; });
    EXPECT_TRUE(watched.expired());
}

} // namespace
