#pragma once

// A recording controller over a picker, snapshots and a microphone question that the test
// answers: the picker reports from a thread of its own, as a system picker may, and every
// snapshot and question waits on its worker until the test gives its answer.

#include "RunningFixture.h"

#include "Brevitor/Controller/ContentSharingPicker.h"

#include <map>
#include <thread>

namespace Brevitor::Testing {

class FakePicker final : public ContentSharingPicker {
public:
    void present() override { ++presented; }
    // Each report comes from another thread.
    void pick(std::shared_ptr<const BrevitorKit::ContentFilter> filter)
    {
        std::thread([&] { reportPicked(filter); }).join();
    }
    void cancel()
    {
        std::thread([&] { reportCancelled(); }).join();
    }
    void fail(std::exception_ptr error)
    {
        std::thread([&] { reportFailed(error); }).join();
    }
    std::size_t observerCount() const { return observers().size(); }

    std::atomic<int> presented {0};
};

// Answers handed to workers one call at a time: call n waits until the test answers n.
template <typename Answer> class HeldAnswers {
public:
    using Make = std::function<Answer()>;

    Answer take(std::stop_token token)
    {
        std::unique_lock lock(mutex_);
        const auto index = calls_++;
        changed_.notify_all();
        changed_.wait(lock, token, [&] { return answers_.contains(index); });
        if (!answers_.contains(index)) throw BrevitorKit::Cancelled();
        const auto make = answers_.at(index);
        lock.unlock();
        return make();
    }
    void answer(int index, Make make)
    {
        std::lock_guard lock(mutex_);
        answers_[index] = std::move(make);
        changed_.notify_all();
    }
    int calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    int calls_ = 0;
    std::map<int, Make> answers_;
};

class ChoosingTest : public RunningTest {
protected:
    ChoosingTest()
    {
        ContentSharingPicker::setShared(picker);
        installFakes();
        probe->setPhase(Phase::choosing);
    }
    ~ChoosingTest() override { ContentSharingPicker::setShared(nullptr); }

    // A new model, in choosing, with the fakes in place.
    void remake()
    {
        makeModel();
        installFakes();
    }
    void installFakes()
    {
        model->makeCapture = [script = script](const std::shared_ptr<const BrevitorKit::ContentFilter>&,
                                 const BrevitorKit::CaptureSettings& settings) {
            script->settings = settings;
            return std::make_unique<ScriptedCapture>(script);
        };
        model->onProblem = [this](const std::string& code, const std::optional<std::string>& detail) {
            problems.emplace_back(code, detail.value_or("(none)"));
        };
        model->makeLiveTranscriber = {};
        model->onReady = [this] { ++readies; };
        model->lookUpTabs = [this](const BrevitorKit::BrowserTabs::Browser&, const BrevitorKit::Rect&,
                                const std::optional<std::string>&, std::stop_token) {
            ++lookups;
            return BrowserTabAccess::Lookup::unavailable();
        };
        // The copy each preview task holds of this function keeps `previewTasks` alive.
        model->takeSnapshot = [snapshots = snapshots, tasks = previewTasks](const BrevitorKit::CaptureContent&,
                                  std::int64_t, double, std::stop_token token) { return snapshots->take(token); };
        model->microphoneAccess = [access = access](std::stop_token token) { return access->take(token); };
    }

    // A pick of that style, with one included window of that class for a window.
    static std::shared_ptr<const BrevitorKit::ContentFilter> pickOf(BrevitorKit::ContentFilter::Style style,
        std::optional<std::string> owner = std::nullopt, std::uint32_t window = 7)
    {
        auto filter = std::make_shared<BrevitorKit::ContentFilter>();
        filter->style = style;
        filter->content = BrevitorKit::CaptureContent::forWindow(window, {640, 480});
        if (style == BrevitorKit::ContentFilter::Style::window)
            filter->includedWindows.push_back({{10, 20, 640, 480}, "Page", std::move(owner), 4242});
        return filter;
    }
    static BrevitorKit::Image picture(std::uint8_t grey) { return BrevitorKit::Image::filled(4, 4, grey, grey, grey); }
    static std::optional<std::uint8_t> greyOf(const std::optional<BrevitorKit::Image>& image)
    {
        if (!image) return std::nullopt;
        return image->row(0)[0];
    }

    // Picks and waits until the model has taken the pick.
    void pickAndWait(const std::shared_ptr<const BrevitorKit::ContentFilter>& filter)
    {
        if (!model->pickerObserver()) model->choose();
        picker->pick(filter);
        ASSERT_TRUE(handleEventsUntil([&] { return model->filter() == filter; }));
    }
    // Every preview task has ended: nothing but the model holds the snapshot function.
    bool previewsEnded() const { return previewTasks.use_count() == 2; }

    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::shared_ptr<HeldAnswers<std::optional<BrevitorKit::Image>>> snapshots
        = std::make_shared<HeldAnswers<std::optional<BrevitorKit::Image>>>();
    std::shared_ptr<HeldAnswers<bool>> access = std::make_shared<HeldAnswers<bool>>();
    std::shared_ptr<int> previewTasks = std::make_shared<int>(0);
    int readies = 0;
    std::atomic<int> lookups {0};
};

} // namespace Brevitor::Testing
