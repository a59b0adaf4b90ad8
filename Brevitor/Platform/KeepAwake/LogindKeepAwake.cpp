/*
 * Requests a sleep inhibitor over D-Bus and ties the returned descriptor to a hold object. The
 * hold and the pending call share one reference-counted state, so either may end first. begin()
 * hands out the hold before the answer is in; the answer handler later fills the state, unless the
 * hold has been released by then.
 */
#include "Brevitor/Platform/KeepAwake/LogindKeepAwake.h"

#include "BrevitorKit/Platform/Logging/Logger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

namespace Brevitor {

namespace {

const BrevitorKit::Logger& logger()
{
    static const BrevitorKit::Logger log("record");
    return log;
}

void cannotHold(const QString& why)
{
    logger().debug("Can't keep the computer awake: %{public}s", {why.toStdString()});
}

// What a hold and its call share; touched on the GUI thread only.
struct HoldState {
    // Set when the hold goes, while the pending call may still keep this state alive.
    bool released = false;
    std::optional<QDBusUnixFileDescriptor> descriptor;
};

class LogindHold final : public AwakeHold {
public:
    explicit LogindHold(std::shared_ptr<HoldState> state)
        : state_(std::move(state))
    {
    }
    // Closing the descriptor ends logind's hold.
    ~LogindHold() override
    {
        state_->released = true;
        state_->descriptor.reset();
    }

    bool isHeld() const override { return state_->descriptor.has_value(); }

private:
    std::shared_ptr<HoldState> state_;
};

} // namespace

LogindKeepAwake::LogindKeepAwake()
    : LogindKeepAwake(QDBusConnection::systemBus())
{
}

LogindKeepAwake::LogindKeepAwake(const QDBusConnection& bus)
    : bus_(bus)
    , waiting_(std::make_unique<QObject>())
{
}

LogindKeepAwake::~LogindKeepAwake() = default;

std::unique_ptr<AwakeHold> LogindKeepAwake::begin(const std::string& reason)
{
    auto state = std::make_shared<HoldState>();
    auto hold = std::make_unique<LogindHold>(state);
    if (!bus_.isConnected()) {
        cannotHold(QStringLiteral("no message bus"));
        return hold;
    }
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
        QString::fromLatin1(interface), QStringLiteral("Inhibit"));
    message << QStringLiteral("sleep") << QStringLiteral("Glanceway") << QString::fromStdString(reason)
            << QStringLiteral("block");
    // The watcher is both child of waiting_ and context of the handler: destroying the service
    // deletes it, the handler never runs, and a hold still waiting stays unheld. Holds already
    // granted keep their descriptors.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), waiting_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [state](QDBusPendingCallWatcher* call) {
        // A reply whose type is not a descriptor also counts as an error here.
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        // The answer goes with the call, so a descriptor nobody keeps is closed as soon as this
        // returns to the event loop.
        call->deleteLater();
        if (reply.isError()) {
            cannotHold(reply.error().name() + QStringLiteral(": ") + reply.error().message());
            return;
        }
        if (state->released) return;
        auto descriptor = reply.value();
        if (!descriptor.isValid()) {
            cannotHold(QStringLiteral("logind gave no descriptor"));
            return;
        }
        // Copies share one descriptor, which closes when the last copy goes. This one outlasts the
        // watcher's reply, and isHeld() turns true.
        state->descriptor = std::move(descriptor);
    });
    return hold;
}

} // namespace Brevitor
