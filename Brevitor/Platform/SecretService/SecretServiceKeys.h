#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Brevitor {

// The account key as the desktop's secret store (the Secret Service) keeps it: the item whose
// attributes are "application" = the application id and "key" = "account". The look-up runs
// on the GUI thread's behalf, so it never unlocks a collection or prompts, and waits at most
// `timeout`: a locked item, a missing or silent service and a failure all read as no key. The
// key is never logged.
class SecretServiceKeys {
public:
    static constexpr std::string_view applicationAttribute = "application";
    static constexpr std::string_view keyAttribute = "key";
    static constexpr std::string_view keyValue = "account";

    // Asks the service on the session bus.
    explicit SecretServiceKeys(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

    // The key of the first unlocked matching item that holds one, or none.
    std::optional<std::string> lookup() const;

private:
    std::chrono::milliseconds timeout_;
};

} // namespace Brevitor
