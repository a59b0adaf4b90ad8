// Keeping the computer awake through logind, for real: a private message bus that the test
// starts with its own configuration, and a stand-in for logind on it that answers Inhibit with
// one end of a pipe, so the test sees the hold end when the other end is closed.
#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Platform/KeepAwake/LogindKeepAwake.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"

#include "support/CapturedLog.h"
#include "support/EventWait.h"
#include "support/ManualSleep.h"
#include "support/PrivateBus.h"
#include "support/RecordModelProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::Testing::CapturedLog;
using BrevitorKit::Testing::ManualSleep;

namespace {

// logind as far as Inhibit goes: it keeps the read end of each pipe whose write end it hands out.
// Called on the bus's own thread, read on the test's.
class LogindStandIn final : public QDBusVirtualObject {
public:
    // With `later` a call waits until answerNow; with `refuse` it gets an error reply and no pipe
    // is made.
    enum class Answer { atOnce, later, refuse };

    explicit LogindStandIn(QDBusConnection bus)
        : bus_(std::move(bus))
    {
    }
    ~LogindStandIn() override
    {
        // Only read ends are left to close here, since answerWaiting closes its own write end as
        // soon as it is wrapped.
        for (const int fd : readEnds_)
            ::close(fd);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // False tells Qt that the message was not handled, and the caller then gets an error.
        if (message.member() != QLatin1String("Inhibit")) return false;
        std::lock_guard lock(mutex_);
        calls_.push_back(message.arguments());
        if (answer == Answer::refuse) {
            bus_.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("Not allowed here")));
        } else {
            // An immediate answer goes through the same queue as a late one, so pipes are made in
            // one place only.
            waiting_.push_back(message);
            if (answer == Answer::atOnce) answerWaiting();
        }
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    // Answers on the calling thread: when this returns, pipes() already counts the new pipes,
    // though the replies may still be on their way.
    void answerNow()
    {
        std::lock_guard lock(mutex_);
        answerWaiting();
    }

    std::size_t calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    QVariantList arguments(std::size_t call) const
    {
        std::lock_guard lock(mutex_);
        return calls_.at(call);
    }
    std::size_t pipes() const
    {
        std::lock_guard lock(mutex_);
        return readEnds_.size();
    }

    // Whether every copy of the pipe's write end has been closed.
    bool closed(std::size_t pipe) const
    {
        std::lock_guard lock(mutex_);
        // Polls without waiting. Nothing is ever written to the pipe, so while a write end is open
        // poll returns 0; when the last one closes, it returns 1 with POLLHUP. The pipe must have
        // been made already, or at() throws.
        pollfd end {readEnds_.at(pipe), POLLIN, 0};
        return ::poll(&end, 1, 0) == 1 && (end.revents & POLLHUP);
    }

    // Read on the bus's thread without the mutex being taken for writes, so a test sets it before
    // anything can call Inhibit.
    Answer answer = Answer::atOnce;

private:
    // The caller holds mutex_, which is not recursive, so this must not lock it again.
    void answerWaiting()
    {
        for (const auto& message : waiting_) {
            int ends[2];
            // O_CLOEXEC keeps both ends out of programs started meanwhile; an inherited write end
            // would hold the pipe open and closed() would stay false.
            if (::pipe2(ends, O_CLOEXEC) != 0) continue;
            readEnds_.push_back(ends[0]);
            // The descriptor travels as a copy; the stand-in keeps none of the write end.
            const QDBusUnixFileDescriptor writeEnd(ends[1]);
            ::close(ends[1]);
            bus_.send(message.createReply(QVariant::fromValue(writeEnd)));
        }
        waiting_.clear();
    }

    QDBusConnection bus_;
    mutable std::mutex mutex_;
    std::vector<QVariantList> calls_;
    std::vector<QDBusMessage> waiting_;
    // In the order of the answers, and kept until the destructor, so an index given to closed()
    // stays valid after its pipe has been closed at the other end.
    std::vector<int> readEnds_;
};

class KeepAwakeTest : public PrivateBusTest {
protected:
    void SetUp() override
    {
        PrivateBusTest::SetUp();
        // A skip or a fatal failure in the base leaves only the base's SetUp, so it has to be
        // checked before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        auto service = bus->connect(QStringLiteral("logind-stand-in"));
        ASSERT_TRUE(service.isConnected());
        logind = std::make_unique<LogindStandIn>(service);
        // The object is registered before the name: once the name has an owner, a call may arrive
        // and must find something there to answer it.
        ASSERT_TRUE(service.registerVirtualObject(QString::fromLatin1(LogindKeepAwake::path), logind.get()));
        ASSERT_TRUE(service.registerService(QString::fromLatin1(LogindKeepAwake::service)));
        client = bus->connect(QStringLiteral("glanceway"));
        ASSERT_TRUE(client.isConnected());
        // Inhibit is answered with a file descriptor, so without this capability no hold could
        // reach the client.
        ASSERT_TRUE(client.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    }

    // A recording controller whose keep-awake asks the stand-in.
    RecordModel& makeModel()
    {
        defaults = std::make_unique<UserDefaults>(QString::fromStdString((folder / "settings.json").string()));
        model = std::make_unique<RecordModel>(
            *defaults, RecordModel::Seams {sleep.clock(), sleep.sleeper(), std::make_shared<LogindKeepAwake>(client)});
        probe = std::make_unique<RecordModelProbe>(*model);
        return *model;
    }

    std::vector<std::string> keepAwakeLines() const
    {
        // Takes the debug lines of every category, so a debug line from elsewhere would count too.
        std::vector<std::string> lines;
        for (const auto& record : log.records())
            if (record.level == BrevitorKit::LogLevel::debug) lines.push_back(record.message);
        return lines;
    }

    ManualSleep sleep;
    CapturedLog log;
    std::unique_ptr<LogindStandIn> logind;
    // QDBusConnection has no default constructor; this one is unconnected until SetUp replaces it.
    QDBusConnection client = QDBusConnection(QString());
    // Members go in reverse order: the probe before the model it looks into, and the model before
    // the settings it was given.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<RecordModel> model;
    std::unique_ptr<RecordModelProbe> probe;
};

} // namespace

TEST_F(KeepAwakeTest, HeldWhileRecordingAndLetGoWhenTheControllerIsReadyAgain)
{
    makeModel();
    probe->setPhase(Phase::ready);
    probe->setPhase(Phase::recording);
    // The hold counts as held only when the reply has come, and that needs the event loop.
    ASSERT_TRUE(handleEventsUntil([&] { return probe->awake() && probe->awake()->isHeld(); }));
    ASSERT_EQ(logind->calls(), 1u);
    // In logind's order: what is held off, who asks, why, and the mode. "block" forbids sleep for
    // as long as the descriptor is open, where "delay" would only put it off.
    EXPECT_EQ(logind->arguments(0),
        (QVariantList {QStringLiteral("sleep"), QStringLiteral("Glanceway"), QStringLiteral("Recording or summarizing"),
            QStringLiteral("block")}));
    // Pausing and finishing keep the one hold.
    probe->setPhase(Phase::paused);
    probe->setPhase(Phase::finishing);
    // Gives a wrongly made second call a chance to go out before the calls are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(logind->calls(), 1u);
    EXPECT_FALSE(logind->closed(0));

    probe->setPhase(Phase::ready);
    EXPECT_TRUE(handleEventsUntil([&] { return logind->closed(0); }));
    EXPECT_TRUE(keepAwakeLines().empty());
}

TEST_F(KeepAwakeTest, AnAnswerThatComesAfterItsHoldHasGoneIsClosedAtOnce)
{
    logind->answer = LogindStandIn::Answer::later;
    makeModel();
    probe->setPhase(Phase::recording);
    ASSERT_TRUE(handleEventsUntil([&] { return logind->calls() == 1; }));
    probe->setPhase(Phase::ready);
    logind->answerNow();
    ASSERT_TRUE(handleEventsUntil([&] { return logind->pipes() == 1; }));
    // A descriptor on its way keeps the pipe open, so this turns true only after the late answer
    // has been received and dropped.
    EXPECT_TRUE(handleEventsUntil([&] { return logind->closed(0); }));

    // A model (and its keep-awake) gone before the answer leaves nothing open either.
    probe->setPhase(Phase::finishing);
    // Finishing, entered straight from ready, asks for a hold of its own: the second call, whose
    // pipe will have index 1.
    ASSERT_TRUE(handleEventsUntil([&] { return logind->calls() == 2; }));
    // The probe refers to the model, so it goes first.
    probe.reset();
    model.reset();
    logind->answerNow();
    ASSERT_TRUE(handleEventsUntil([&] { return logind->pipes() == 2; }));
    EXPECT_TRUE(handleEventsUntil([&] { return logind->closed(1); }));
}

TEST_F(KeepAwakeTest, ARefusalOrNoLogindGivesOneDebugLineAndHoldsNothing)
{
    logind->answer = LogindStandIn::Answer::refuse;
    makeModel();
    probe->setPhase(Phase::recording);
    ASSERT_TRUE(handleEventsUntil([&] { return !keepAwakeLines().empty(); }));
    // Comparing the whole list also shows that the refusal was logged once only.
    EXPECT_EQ(keepAwakeLines(),
        std::vector<std::string> {
            "Can't keep the computer awake: org.freedesktop.DBus.Error.AccessDenied: Not allowed here"});
    EXPECT_FALSE(probe->awake()->isHeld());

    // Nobody owns logind's name on this bus.
    LogindKeepAwake elsewhere(bus->connect(QStringLiteral("no-logind")));
    // Constructing by name gives a handle to the connection that SetUp opened under that name, not
    // a new one.
    QDBusConnection(QStringLiteral("logind-stand-in")).unregisterService(QString::fromLatin1(LogindKeepAwake::service));
    // Drops the refusal's line, which would otherwise end the wait below at once.
    log.clear();
    const auto hold = elsewhere.begin("Recording or summarizing");
    ASSERT_TRUE(handleEventsUntil([&] { return !keepAwakeLines().empty(); }));
    EXPECT_EQ(keepAwakeLines().size(), 1u);
    // The error the bus itself sends when a name has no owner and no service can be started for
    // it.
    EXPECT_NE(keepAwakeLines().front().find("ServiceUnknown"), std::string::npos) << keepAwakeLines().front();
    EXPECT_FALSE(hold->isHeld());
}

TEST(KeepAwake, WithoutABusNothingHappens)
{
    CapturedLog log;
    // No socket lies at this path, so the connection fails, yet the object must still be usable.
    LogindKeepAwake keepAwake(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "no-bus"));
    const auto hold = keepAwake.begin("Recording or summarizing");
    EXPECT_FALSE(hold->isHeld());
    // Checked without turning the event loop: with no bus, the line is written before begin
    // returns.
    EXPECT_EQ(log.messages("record"), std::vector<std::string> {"Can't keep the computer awake: no message bus"});
    // Qt keeps connections by name for the whole process, so the name is given back here.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}
