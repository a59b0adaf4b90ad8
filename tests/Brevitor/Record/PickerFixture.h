/*
 * Lets a test drive the picker dialog without a real display, by filling its two hooks: lister
 * gets a fixed offer and snapshot gets a function that blocks until the test answers.
 * PickerDialogTest joins these to an Answers object that collects the dialog's signals, so a test
 * calls useListing(), then presentAndWait(), sends keys or clicks, and reads what came back.
 * HeldSnapshots is shared between the test's thread and the dialog's workers, so its state is kept
 * under one mutex.
 */
#pragma once

// The picker dialog's tests: a dialog whose answers the test hears, over a listing and
// thumbnails the test holds.

#include "Brevitor/Record/PickerDialog.h"

#include "Brevitor/Screenshots.h"
#include "support/EventWait.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace Brevitor::Testing {

using Window = BrevitorKit::X11ShareableContent::Window;

// The answers of one dialog, as its observers would hear them.
struct Answers {
    // The dialog is the context object, so the connections end with it. The lambdas hold this, so
    // an Answers must stay where it was built for as long as the dialog can emit.
    explicit Answers(PickerDialog& dialog)
    {
        QObject::connect(&dialog, &PickerDialog::picked, &dialog,
            [this](std::shared_ptr<const BrevitorKit::ContentFilter> filter) { picked.push_back(std::move(filter)); });
        QObject::connect(&dialog, &PickerDialog::cancelled, &dialog, [this] { ++cancelled; });
        QObject::connect(
            &dialog, &PickerDialog::failed, &dialog, [this](std::exception_ptr e) { failed.push_back(e); });
    }
    int count() const { return int(picked.size()) + cancelled + int(failed.size()); }

    std::vector<std::shared_ptr<const BrevitorKit::ContentFilter>> picked;
    int cancelled = 0;
    std::vector<std::exception_ptr> failed;
};

// Pictures handed to the dialog's workers when the test says so: each window's snapshot waits
// on its worker until the test answers that window (or the worker is stopped).
class HeldSnapshots {
public:
    PickerDialog::Snapshot function()
    {
        return [this](const BrevitorKit::CaptureContent& content, std::int64_t maxDimension, double,
                   std::stop_token token) -> std::optional<BrevitorKit::Image> {
            std::unique_lock lock(mutex_);
            // Noted before the wait, so that the test sees a request while its worker is still
            // held.
            asked_.push_back(content.window);
            largest_ = std::max(largest_, maxDimension);
            ++running_;
            peak_ = std::max(peak_, running_);
            changed_.notify_all();
            // Ends when this window has an answer or a stop is requested. The lock is released
            // during the wait, so other workers and the test can get in.
            changed_.wait(lock, token, [&] { return answers_.contains(content.window); });
            --running_;
            // The key is looked up, not the value, as an answer of nullopt is an answer too: a
            // window without a picture.
            if (!answers_.contains(content.window)) return std::nullopt;
            return answers_.at(content.window);
        };
    }
    void answer(std::uint32_t window, std::optional<BrevitorKit::Image> picture)
    {
        std::lock_guard lock(mutex_);
        // An answer may come before its window is asked for; it stays here, and the worker then
        // returns without waiting.
        answers_[window] = std::move(picture);
        // The workers share one condition variable but wait for different windows, so waking just
        // one could wake the wrong one.
        changed_.notify_all();
    }
    std::vector<std::uint32_t> asked() const
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    int running() const
    {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int peak() const
    {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    std::int64_t largest() const
    {
        std::lock_guard lock(mutex_);
        return largest_;
    }

private:
    mutable std::mutex mutex_;
    // The _any kind is needed for a wait that takes a stop_token.
    std::condition_variable_any changed_;
    std::map<std::uint32_t, std::optional<BrevitorKit::Image>> answers_;
    std::vector<std::uint32_t> asked_;
    int running_ = 0;
    int peak_ = 0;
    std::int64_t largest_ = 0;
};

inline Window windowOf(std::uint32_t id, std::optional<std::string> title, std::optional<std::string> className)
{
    Window window;
    window.id = id;
    window.title = std::move(title);
    window.className = std::move(className);
    window.instance = window.className;
    window.processID = 4000 + id;
    window.frame = BrevitorKit::Rect {double(id), 10, 640, 400};
    return window;
}

inline PickerDialog::Offer offerOf(std::vector<Window> windows)
{
    PickerDialog::Offer offer;
    offer.displays = {BrevitorKit::CaptureContent::forDisplay("DP-1", BrevitorKit::Rect {0, 0, 1920, 1080}),
        BrevitorKit::CaptureContent::forDisplay("HDMI-2", BrevitorKit::Rect {1920, 0, 2560, 1440})};
    offer.windows = std::move(windows);
    return offer;
}

class PickerDialogTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so snapshots and answers would go before the dialog,
    // whose workers and signals still use them. Resetting the dialog first prevents that.
    ~PickerDialogTest() override { dialog.reset(); }

    // A dialog over a fixed listing and held thumbnails.
    void useListing(PickerDialog::Offer offer)
    {
        dialog->lister = [offer](const PickerDialog::Configuration&) { return offer; };
        dialog->snapshot = snapshots.function();
    }
    void presentAndWait()
    {
        dialog->present({});
        ASSERT_TRUE(handleEventsUntil([&] { return !dialog->isListing(); }));
    }
    void type(const QString& text) { QTest::keyClicks(dialog->filterField(), text); }
    void press(Qt::Key key) { QTest::keyClick(dialog->filterField(), key); }

    std::unique_ptr<PickerDialog> dialog = std::make_unique<PickerDialog>();
    // Declared after dialog, because it connects to it while being built.
    Answers answers {*dialog};
    HeldSnapshots snapshots;
};

} // namespace Brevitor::Testing
