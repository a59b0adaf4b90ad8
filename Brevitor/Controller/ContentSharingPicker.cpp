/*
 * Keeps the picker that the whole process shares, tells its observers what came of a pick, and
 * lists the windows and screens on offer. shared() and setShared() guard the one slot with
 * sharedMutex, while a picker guards its configuration, observers and active flag with its own
 * mutex_. The report methods go through a copy of the observer list, so callbacks run with mutex_
 * free. offer() uses none of this state: it filters a fresh X11 listing by the configuration
 * passed in.
 */
#include "Brevitor/Controller/ContentSharingPicker.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

class PickerCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "Brevitor.PickerError"; }
    std::string message(int code) const override
    {
        switch (PickerError::Code(code)) {
        case PickerError::Code::noPicker: return "no picker is installed";
        case PickerError::Code::listingFailed: return "the windows and screens could not be listed";
        }
        return "the picker failed";
    }
};

std::mutex sharedMutex;

// Hands out a reference to the slot itself, so callers hold sharedMutex while they read or replace
// it; the default picker is made at the first call.
std::shared_ptr<ContentSharingPicker>& installed()
{
    static std::shared_ptr<ContentSharingPicker> picker = std::make_shared<ContentSharingPicker>();
    return picker;
}

} // namespace

// The base class is initialised first and gets the description before the member takes it by move.
PickerError::PickerError(Code code, std::string description)
    : std::system_error(static_cast<int>(code), category(), description)
    , code_(code)
    , description_(std::move(description))
{
}

const std::error_category& PickerError::category()
{
    // One instance for the process, because error categories are compared by address.
    static const PickerCategory instance;
    return instance;
}

std::shared_ptr<ContentSharingPicker> ContentSharingPicker::shared()
{
    std::lock_guard lock(sharedMutex);
    return installed();
}

void ContentSharingPicker::setShared(std::shared_ptr<ContentSharingPicker> picker)
{
    // Null puts a default picker back, so shared() does not return null.
    if (!picker) picker = std::make_shared<ContentSharingPicker>();
    std::lock_guard lock(sharedMutex);
    installed() = std::move(picker);
}

ContentSharingPicker::Configuration ContentSharingPicker::defaultConfiguration() const
{
    std::lock_guard lock(mutex_);
    return configuration_;
}

void ContentSharingPicker::setDefaultConfiguration(Configuration configuration)
{
    std::lock_guard lock(mutex_);
    configuration_ = std::move(configuration);
}

void ContentSharingPicker::add(std::shared_ptr<PickerObserver> observer)
{
    if (!observer) return;
    std::lock_guard lock(mutex_);
    // Compares pointers: adding the same observer twice leaves one entry and one call per report.
    if (std::ranges::find(observers_, observer) == observers_.end()) observers_.push_back(std::move(observer));
}

bool ContentSharingPicker::isActive() const
{
    std::lock_guard lock(mutex_);
    return active_;
}

void ContentSharingPicker::setActive(bool active)
{
    std::lock_guard lock(mutex_);
    active_ = active;
}

// The stand-in's: there is nothing to pick with.
void ContentSharingPicker::present()
{
    reportFailed(std::make_exception_ptr(PickerError(PickerError::Code::noPicker, "no picker is installed")));
}

std::vector<std::shared_ptr<PickerObserver>> ContentSharingPicker::observers() const
{
    std::lock_guard lock(mutex_);
    // A copy, so a callback may call add() or setActive() without a deadlock; an observer added
    // meanwhile hears the next report.
    return observers_;
}

void ContentSharingPicker::reportPicked(const std::shared_ptr<const ContentFilter>& filter) const
{
    for (const auto& observer : observers())
        if (observer->picked) observer->picked(filter);
}

void ContentSharingPicker::reportCancelled() const
{
    for (const auto& observer : observers())
        if (observer->cancelled) observer->cancelled();
}

void ContentSharingPicker::reportFailed(const std::exception_ptr& error) const
{
    for (const auto& observer : observers())
        if (observer->failed) observer->failed(error);
}

ContentSharingPicker::Offer ContentSharingPicker::offer(
    const Configuration& configuration, const std::string& displayName)
{
    return offer(configuration, displayName, ::getpid());
}

ContentSharingPicker::Offer ContentSharingPicker::offer(
    const Configuration& configuration, const std::string& displayName, std::int64_t ownProcess)
{
    X11ShareableContent::Listing listing;
    try {
        listing = X11ShareableContent::list(displayName);
    } catch (const std::exception& error) {
        throw PickerError(PickerError::Code::listingFailed, error.what());
    }
    Offer offer;
    offer.displays = std::move(listing.displays);
    const auto& excluded = configuration.excludedApplicationIDs;
    for (auto& window : listing.windows) {
        if (window.processID == ownProcess) continue;
        // A window without a class name cannot match an excluded ID and stays on offer. Displays
        // are not filtered.
        if (window.className && std::ranges::find(excluded, *window.className) != excluded.end()) continue;
        offer.windows.push_back(std::move(window));
    }
    return offer;
}

} // namespace Brevitor
