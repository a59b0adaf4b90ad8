#pragma once

#include "Brevitor/Controller/PickerObserver.h"
#include "BrevitorKit/Capture/CaptureContent.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "BrevitorKit/Platform/X11/X11ShareableContent.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace Brevitor {

// Why the picker could not be shown. Its identity (ErrorIdentity) is "Brevitor.PickerError" and
// the code's number; what() is the plain description.
class PickerError : public std::system_error {
public:
    enum class Code {
        noPicker = 1, // nothing was installed to pick with
        listingFailed = 2, // the windows and displays could not be listed (no X server, ...)
    };

    PickerError(Code code, std::string description);

    Code code() const noexcept { return code_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    static const std::error_category& category();

private:
    Code code_;
    std::string description_;
};

// The application's one source picker, standing for the system's: the record controller
// configures it, adds its observer and presents it; what the user picks, or that they cancelled,
// or that the picker could not start, reaches every observer. The application installs its
// picker dialog as the shared picker at start-up. Until then the shared picker is a stand-in
// whose present() reports failed ("no picker is installed").
//
// Its configuration, observers and active flag may be used from any thread; observers are
// told on whatever thread the picker reports on, never with its lock held.
class ContentSharingPicker {
public:
    struct Configuration {
        // Classes (the second half of WM_CLASS) whose windows are never offered.
        std::vector<std::string> excludedApplicationIDs;
        // Whether a pick may be changed while its content is being recorded. Kept, not acted on.
        bool allowsChangingSelectedContent = false;

        bool operator==(const Configuration&) const = default;
    };

    // What can be offered under a configuration: the listing of the X server less the windows of
    // the excluded classes and every window whose _NET_WM_PID is this process.
    struct Offer {
        std::vector<BrevitorKit::X11ShareableContent::Window> windows;
        std::vector<BrevitorKit::CaptureContent> displays;
    };

    ContentSharingPicker() = default;
    virtual ~ContentSharingPicker() = default;
    ContentSharingPicker(const ContentSharingPicker&) = delete;
    ContentSharingPicker& operator=(const ContentSharingPicker&) = delete;

    static std::shared_ptr<ContentSharingPicker> shared();
    // Installs the application's picker; none puts the stand-in back.
    static void setShared(std::shared_ptr<ContentSharingPicker> picker);

    Configuration defaultConfiguration() const;
    void setDefaultConfiguration(Configuration configuration);

    // Adds an observer for good; adding one that is already there changes nothing.
    void add(std::shared_ptr<PickerObserver> observer);

    // Whether the application is picking, from choose() until a pick or a cancel.
    bool isActive() const;
    void setActive(bool active);

    // Shows the picker; its answer comes later through the observers. The stand-in reports
    // failed at once.
    virtual void present();

    // The listing of `displayName` (empty: $DISPLAY) offered under `configuration`, this
    // process being `ownProcess`. Throws PickerError (listingFailed) when it cannot be listed.
    static Offer offer(const Configuration& configuration, const std::string& displayName = {});
    static Offer offer(const Configuration& configuration, const std::string& displayName, std::int64_t ownProcess);

protected:
    // Tell every observer, in the order they were added.
    void reportPicked(const std::shared_ptr<const BrevitorKit::ContentFilter>& filter) const;
    void reportCancelled() const;
    void reportFailed(const std::exception_ptr& error) const;
    // The observers added so far, in that order.
    std::vector<std::shared_ptr<PickerObserver>> observers() const;

private:
    mutable std::mutex mutex_;
    Configuration configuration_;
    std::vector<std::shared_ptr<PickerObserver>> observers_;
    bool active_ = false;
};

} // namespace Brevitor
