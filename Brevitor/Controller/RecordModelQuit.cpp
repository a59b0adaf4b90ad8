#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// Something a quit preparation waits for, which happens on another thread.
class Happened {
public:
    void mark()
    {
        std::lock_guard lock(mutex_);
        happened_ = true;
        changed_.notify_all();
    }
    // Returns once it has happened, or throws Cancelled when the token stops first.
    void wait(std::stop_token token)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, token, [&] { return happened_; })) throw Cancelled();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool happened_ = false;
};

} // namespace

void RecordModel::prepareToQuit(std::function<void()> done)
{
    if (phase_ == Phase::recording || phase_ == Phase::paused) {
        auto capture = session_;
        abort(Notice::failed(quitWhileRecordingText));
        if (!capture) {
            spawnQuitPreparation(nullptr, std::move(done));
            return;
        }
        // The stop runs on a thread of its own, so that a stop that never returns holds the quit
        // only until the preparation is cancelled. Stopping twice, here and in abort, is harmless.
        auto stopped = std::make_shared<Happened>();
        tasks_->spawn("Stopping", [capture = std::move(capture), stopped](std::stop_token) {
            capture->stop();
            stopped->mark();
        });
        spawnQuitPreparation([stopped](std::stop_token token) { stopped->wait(token); }, std::move(done));
        return;
    }

    if (phase_ == Phase::finishing) {
        // A recording's own finishing runs on: its journal holds the final transcript.
        setFileTask(std::nullopt);
        setRetrying(std::nullopt);
        spawnQuitPreparation(nullptr, std::move(done));
        return;
    }

    auto entry = takeUnsummarizedEntry();
    if (!entry) {
        spawnQuitPreparation(nullptr, std::move(done));
        return;
    }
    auto completion = clearRecoveryWhenStored(entry->id);
    if (!saveBeforeQuit) {
        if (onFinished) onFinished(*entry, std::move(completion));
        spawnQuitPreparation(nullptr, std::move(done));
        return;
    }
    // The save itself is never cancelled: a late answer still settles the journal.
    auto answered = std::make_shared<Happened>();
    saveBeforeQuit(*entry, [completion = std::move(completion), answered](SaveOutcome outcome) {
        completion(outcome);
        answered->mark();
    });
    spawnQuitPreparation([answered](std::stop_token token) { answered->wait(token); }, std::move(done));
}

void RecordModel::cancelQuitPreparation() { quitStop_.request_stop(); }

void RecordModel::spawnQuitPreparation(std::function<void(std::stop_token token)> body, std::function<void()> done)
{
    if (quitStop_.stop_requested()) quitStop_ = std::stop_source();
    tasks_->spawn("Quitting",
        [this, body = std::move(body), done = std::move(done), quit = quitStop_.get_token()](std::stop_token token) {
            {
                std::stop_source either;
                const std::stop_callback byModel(token, [&either] { either.request_stop(); });
                const std::stop_callback byQuit(quit, [&either] { either.request_stop(); });
                try {
                    if (body) body(either.get_token());
                } catch (const Cancelled&) {
                }
            }
            // A model that goes meanwhile tells nobody: the application is ending with it.
            if (token.stop_requested() || !done) return;
            MainThread::post(this, done);
        });
}

} // namespace Brevitor
