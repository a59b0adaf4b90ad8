/*
 * Gives the model's replaceable hooks a starting behaviour, so that it can run before the
 * application supplies its own. Notifications start as empty functions and several factories
 * return null, while capture, tab look-up, snapshots and the picker go to the real
 * implementations. The model's other methods reach these services through the hooks: choosing a
 * source calls setPickerActive, and the preview task calls takeSnapshot.
 */
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Controller/ContentSharingPicker.h"
#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"

#include <QApplication>
#include <QWidget>

namespace Brevitor {

using namespace BrevitorKit;

// Each assignment replaces what the hook held, so custom hooks must be set after this call or they
// are lost.
void RecordModel::installDefaults()
{
    onRecordingChanged = [](bool) {};
    onReady = [] {};
    onProblem = [](const std::string&, const std::optional<std::string>&) {};
    contactSupport = [] {};
    // No server client until the application state installs its factories.
    makeCloudTranscriber = [](const CloudTranscriber::Settings&) { return std::shared_ptr<CloudTranscriber>(); };
    // The hook itself is set but its result is null, so testing the hook is not enough: callers
    // must test the returned pointer.
    makeFrameDescriber = [] { return std::shared_ptr<FrameDescribing>(); };
    makePictureModerator = [] { return std::shared_ptr<PictureModerating>(); };
    makeSummaryBackend = [] { return std::shared_ptr<LLMBackend>(); };
    makeCapture = [](const std::shared_ptr<const ContentFilter>& filter,
                      const CaptureSettings& settings) -> std::unique_ptr<RecordingCapture> {
        // Checked before filter->content is read; a null filter reaches the caller as an
        // exception, not as a null capture.
        if (!filter) throw CaptureError(CaptureError::Code::other, "nothing was picked to record");
        return std::make_unique<CaptureSession>(filter->content, settings);
    };
    makeLiveTranscriber
        = [](LiveTranscriber::SegmentCallback onSegment, std::stop_token token) -> std::unique_ptr<LiveTranscriber> {
        try {
            return LiveTranscriber::start(
                PocketSphinxTranscriber(), std::nullopt, [](const TranscriptionProgress&) {}, std::move(onSegment),
                token);
        } catch (...) {
            // Every exception from the start ends as null, so the caller cannot tell a cancelled
            // start from a failed one.
            return nullptr;
        }
    };
    // The history's answer never comes: there is no history yet.
    onFinished = [](const HistoryEntry&, SaveCompletion) {};
    lookUpTabs = [](const BrowserTabs::Browser& browser, const Rect& frame, const std::optional<std::string>& title,
                     std::stop_token token) { return BrowserTabAccess::lookUp(browser, frame, title, token); };
    tabShowing = [](const BrowserTabs::Browser& browser, const std::string& windowID, std::stop_token token) {
        return BrowserTabAccess::showing(browser, windowID, token);
    };
    // Linux has no permission of its own for the microphone: access counts as granted, so
    // microphoneDenied is reached only through a microphoneAccess that refuses.
    microphoneAccess = [](std::stop_token) { return true; };
    // Looks the shared picker up on each call, so one installed later still gets the flag.
    setPickerActive = [](bool active) { ContentSharingPicker::shared()->setActive(active); };
    takeSnapshot = [](const CaptureContent& content, std::int64_t maxDimension, double timeout, std::stop_token token) {
        return CaptureSession::snapshot(content, maxDimension, timeout, token);
    };
    requestAttention = [] {
        // With no duration given, Qt keeps the alert going until the window becomes active; hidden
        // top-level widgets are passed over.
        for (auto* window : QApplication::topLevelWidgets())
            if (window->isVisible()) QApplication::alert(window);
    };
}

} // namespace Brevitor
