#pragma once

#include "Brevitor/Platform/KeepAwake/KeepAwake.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <string>

namespace Brevitor {

// Keeps the computer from sleeping through systemd-logind: Inhibit("sleep", "Glanceway",
// reason, "block") on the system bus. Only sleep is held back: the display may still blank.
// logind answers with a descriptor; the hold is kept while the descriptor is open, and ends when
// the hold closes it.
//
// The call never waits: logind's answer arrives on the GUI thread, and an answer that comes
// after its hold has gone is closed at once. No bus, no logind, a refusal or no answer at all
// gives one debug line and a hold that holds nothing. GUI thread only.
class LogindKeepAwake final : public KeepAwake {
public:
    // Over the system bus.
    LogindKeepAwake();
    // Over that bus, which a test starts.
    explicit LogindKeepAwake(const QDBusConnection& bus);
    ~LogindKeepAwake() override;

    std::unique_ptr<AwakeHold> begin(const std::string& reason) override;

    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* path = "/org/freedesktop/login1";
    static constexpr const char* interface = "org.freedesktop.login1.Manager";

private:
    QDBusConnection bus_;
    // The parent of the calls still waiting for an answer: they go with the service.
    std::unique_ptr<QObject> waiting_;
};

} // namespace Brevitor
