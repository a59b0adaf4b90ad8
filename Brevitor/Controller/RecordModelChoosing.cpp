// Choosing a source and starting: the picker, the pick with its source name, preview and tab
// look-up, and the start of a recording or a file reading.
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Controller/ContentSharingPicker.h"
#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Common/ErrorIdentity.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

std::string sourceNameOf(ContentFilter::Style style)
{
    switch (style) {
    case ContentFilter::Style::display: return "Your screen";
    case ContentFilter::Style::application: return "An app";
    default: return "A window";
    }
}

// Runs `answer` on the GUI thread while the model still exists. The weak pointer was made on
// the GUI thread and is only copied here, so a picker's thread never asks whether the model
// lives; the check happens where the model does.
template <typename Answer> void postTo(const QPointer<RecordModel>& model, Answer answer)
{
    auto* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [model, answer = std::move(answer)]() mutable {
            if (model) answer(*model);
        },
        Qt::QueuedConnection);
}

std::string descriptionOf(const std::exception_ptr& error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
    }
    return "an unknown error";
}

} // namespace

std::string RecordModel::ownApplicationID()
{
    // As the xcb platform plugin names the class of every window it makes.
    auto name = QCoreApplication::applicationName();
    if (name.isEmpty()) {
        const auto arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty()) name = QFileInfo(arguments.front()).fileName();
        if (!name.isEmpty()) name[0] = name[0].toUpper();
    }
    return name.toStdString();
}

void RecordModel::choose()
{
    setStartsAfterPick(false);
    const auto picker = ContentSharingPicker::shared();
    auto configuration = picker->defaultConfiguration();
    if (const auto own = ownApplicationID(); !own.empty()) configuration.excludedApplicationIDs = {own};
    configuration.allowsChangingSelectedContent = true;
    picker->setDefaultConfiguration(std::move(configuration));

    if (!pickerObserver_) {
        const QPointer<RecordModel> self(this);
        setPickerObserver(std::make_shared<PickerObserver>(
            [self](std::shared_ptr<const ContentFilter> filter) {
                postTo(self,
                    [filter = std::move(filter)](RecordModel& model) mutable { model.picked(std::move(filter)); });
            },
            [self] { postTo(self, [](RecordModel& model) { model.pickCancelled(); }); },
            [self](std::exception_ptr error) {
                postTo(self, [error = std::move(error)](RecordModel& model) { model.pickFailed(error); });
            }));
    }
    // Adding it again is harmless, and reaches a picker installed after the first choice.
    picker->add(pickerObserver_);
    if (setPickerActive) setPickerActive(true);
    picker->present();
}

void RecordModel::pickCancelled()
{
    setStartsAfterPick(false);
    if (setPickerActive) setPickerActive(false);
}

void RecordModel::pickFailed(const std::exception_ptr& error)
{
    setNotice(Notice::failed("Couldn't open the picker: " + descriptionOf(error)));
    if (onProblem) onProblem("picker_failed", ErrorIdentity::of(error).text());
}

void RecordModel::picked(std::shared_ptr<const ContentFilter> filter)
{
    if (setPickerActive) setPickerActive(false);
    if (!filter || isWorking(phase_)) return;
    leaveResult();
    setFilter(filter);
    setFile(std::nullopt);
    setQuality(CaptureQuality::standard);
    setSourceName(sourceNameOf(filter->style));
    setBrowser(std::nullopt);
    setTabs({});
    setChosenTab(std::nullopt);
    setTabsNotAllowed(false);
    setBrowserWindowID(std::nullopt);
    if (filter->style == ContentFilter::Style::window && !filter->includedWindows.empty()) {
        const auto& window = filter->includedWindows.front();
        if (auto known = BrowserTabs::browser(window.owningApplicationID)) {
            setSourceName(known->name);
            setBrowser(std::move(known));
            loadTabs(window.frame, window.title);
        }
    }
    setNotice(std::nullopt);
    setTranscript(std::nullopt);
    setPhase(Phase::ready);
    setPreview(std::nullopt);
    loadPreview(filter);
    prepareTranscriber();
    startOrShowReady();
}

void RecordModel::loadPreview(std::shared_ptr<const ContentFilter> filter)
{
    tasks_->spawn("Preview", [this, snapshot = takeSnapshot, filter = std::move(filter)](std::stop_token token) {
        std::optional<Image> picture;
        try {
            if (snapshot) picture = snapshot(filter->content, previewMaxDimension, previewTimeout, token);
        } catch (...) {
            // A failed snapshot clears the preview, under the same rule as a picture.
            if (token.stop_requested()) return;
            picture.reset();
        }
        try {
            MainThread::call(
                this,
                [&] {
                    if (filter_ == filter && phase_ == Phase::ready) setPreview(std::move(picture));
                },
                token);
        } catch (const Cancelled&) {
        }
    });
}

void RecordModel::startOrShowReady()
{
    if (startsAfterPick_) {
        setStartsAfterPick(false);
        start();
    } else if (onReady) {
        onReady();
    }
}

void RecordModel::start()
{
    if (phase_ != Phase::ready || checkingMicrophone_) return;
    if (file_) {
        // A copy: the reading resets the run it reads into.
        const auto file = *file_;
        read(file.url, file.source);
        return;
    }
    if (!filter_) return;
    if (!includesMicrophone_) {
        begin();
        return;
    }
    setCheckingMicrophone(true);
    tasks_->spawn("Microphone", [this, access = microphoneAccess, asked = filter_](std::stop_token token) {
        bool granted = false;
        try {
            granted = access && access(token);
        } catch (...) {
            if (token.stop_requested()) return;
        }
        try {
            MainThread::call(
                this,
                [&] {
                    setCheckingMicrophone(false);
                    // A source picked or a phase left meanwhile: the answer is for nothing shown now.
                    if (phase_ != Phase::ready || filter_ != asked) return;
                    if (granted)
                        begin();
                    else
                        setNotice(Notice::microphoneDenied());
                },
                token);
        } catch (const Cancelled&) {
        }
    });
}

void RecordModel::quickStart()
{
    if (isWorking(phase_)) return;
    if (phase_ == Phase::ready && (filter_ || file_)) {
        start();
        return;
    }
    choose();
    setStartsAfterPick(true);
}

} // namespace Brevitor
