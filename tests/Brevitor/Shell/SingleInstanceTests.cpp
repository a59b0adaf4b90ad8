// One Glanceway per user, over a private session bus: the first launch owns the name and the
// provider, a second hands its files over and exits, and what reaches the provider from
// outside is checked.
#include "Brevitor/Platform/SingleInstance/SingleInstance.h"

#include "support/CapturedLog.h"
#include "support/EventWait.h"
#include "support/PrivateBus.h"
#include "support/TemporaryFolder.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::Testing::CapturedLog;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

// Builds an expected list, in the order given, through QUrl::fromLocalFile. A path holding spaces,
// '#' or a line break is therefore compared as a local file and never parsed as URI text.
QList<QUrl> files(std::initializer_list<const char*> paths)
{
    QList<QUrl> urls;
    for (const char* path : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromUtf8(path)));
    return urls;
}

// What a second launch ended with.
struct HandOver {
    // Starts at a value that no test here expects, so a status that was never set can't pass for
    // success (0) or for the refusal (1).
    int status = -1;
    std::string errors;
};

// Holds the first launch on the private bus for the length of a test. Further launches and raw
// clients connect to the same bus under names of their own, and the two recorded fields show what
// reached the first launch's actions.
class SingleInstanceTest : public PrivateBusTest {
protected:
    void SetUp() override
    {
        PrivateBusTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function. Without
        // this check the lines below would go on to use a bus that may not be running.
        if (IsSkipped() || HasFatalFailure()) return;
        first = std::make_unique<SingleInstance>(bus->connect(QStringLiteral("first")));
        ASSERT_EQ(first->role(), SingleInstance::Role::first);
        ASSERT_NE(first->provider(), nullptr);
    }

    // Ends the launch by giving the provider its actions. It is kept out of SetUp so that a test
    // can make calls before this point; a test that expects files or an activation has to call it.
    void launched()
    {
        first->provider()->setActions(
            {[this](const QList<QUrl>& urls) { opened.push_back(urls); }, [this] { ++activations; }});
    }

    // A second launch with these arguments, run on a thread of its own while the GUI thread
    // answers for the first.
    HandOver secondLaunch(
        const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory = "/")
    {
        // QtDBus keeps connections by name within the process, so the counter gives every launch a
        // new one: "second-1", then "second-2". A repeated name could hand back an earlier
        // connection.
        SingleInstance second(bus->connect(QStringLiteral("second-") + QString::number(++launches)));
        EXPECT_EQ(second.role(), SingleInstance::Role::second);
        EXPECT_EQ(second.provider(), nullptr);
        // handOver waits for an answer that this thread has to give, so running it here would
        // block both sides. The lambda borrows locals and parameters by reference, which is sound
        // because the function doesn't return before the thread has finished.
        auto running = std::async(std::launch::async, [&] {
            char* text = nullptr;
            std::size_t length = 0;
            std::FILE* errors = ::open_memstream(&text, &length);
            HandOver result;
            result.status = second.handOver(arguments, workingDirectory, errors);
            // The stream sets text and length only on a flush or close, so it is closed before
            // they are read. The buffer then belongs to the caller and is freed once copied.
            std::fclose(errors);
            result.errors.assign(text, length);
            std::free(text);
            return result;
        });
        // A wait of zero seconds only asks whether the thread is done, so the event loop keeps
        // turning and the first launch can answer. If the time runs out the test fails here, and
        // get() still waits for the thread.
        EXPECT_TRUE(
            handleEventsUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return running.get();
    }

    // A raw call to the provider from a client connection; waits for its reply.
    QDBusMessage call(const QString& member, const QVariantList& arguments)
    {
        // Shares its counter with secondLaunch; the prefix and the number together keep the names
        // apart.
        auto client = bus->connect(QStringLiteral("client-") + QString::number(++launches));
        auto message = QDBusMessage::createMethodCall(
            SingleInstance::serviceName(), SingleInstance::objectPath(), SingleInstance::serviceName(), member);
        message.setArguments(arguments);
        // Sent without blocking, because the provider answers from the event loop of this same
        // thread.
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(handleEventsUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }

    std::unique_ptr<SingleInstance> first;
    // One entry for each call of the open action, so the outer size counts calls and the inner
    // list holds the files of one call.
    std::vector<QList<QUrl>> opened;
    int activations = 0;
    int launches = 0;
};

} // namespace

// Works on the static conversion alone and needs no bus. Items that don't name a file on this
// machine are dropped one by one, without discarding the rest of the list.
TEST(ServiceProvider, KeepsLocalFilesOnlyFromFileURIsAndAbsolutePaths)
{
    struct Case {
        QStringList items;
        QList<QUrl> kept;
    };
    // In the third case %20 becomes a space and %231 becomes "#1" inside the path, where a bare
    // '#' would have begun a fragment. The host "localhost" counts as this machine and disappears
    // from the result. In the last case seven items are dropped and only /kept.wav remains.
    const std::vector<Case> cases {
        {{}, {}},
        {{QStringLiteral("/videos/talk.mp4")}, files({"/videos/talk.mp4"})},
        {{QStringLiteral("file:///videos/a%20talk%231.mp4"), QStringLiteral("file://localhost/b.mov")},
            files({"/videos/a talk#1.mp4", "/b.mov"})},
        // Line breaks and characters beyond ASCII survive.
        {{QStringLiteral("file:///tmp/two%0Alines.mp4"), QStringLiteral("/tmp/caf\u00e9\nb.mp3")},
            files({"/tmp/two\nlines.mp4", "/tmp/caf\u00e9\nb.mp3"})},
        // Another machine's file, web addresses, relative paths and text that is no URI.
        {{QStringLiteral("file://otherhost/a.mp4"), QStringLiteral("https://example.com/a.mp4"),
             QStringLiteral("relative/a.mp4"), QStringLiteral("file:relative.mp4"), QStringLiteral(":::"),
             QStringLiteral(""), QStringLiteral("file://%zz/a.mp4"), QStringLiteral("/kept.wav")},
            files({"/kept.wav"})},
    };
    for (const auto& [items, kept] : cases)
        EXPECT_EQ(ServiceProvider::fileURLs(items), kept) << items.join(QLatin1Char('|')).toStdString();
}

TEST(SingleInstance, ALaunchTurnsItsArgumentsIntoFileURIs)
{
    const std::vector<std::string> arguments {"clip.mp4", "../up/x y.mov", "/abs/a%b.mp3", "https://example.com/v.mp4",
        "file:///already/uri.mp4", "line\nbreak.wav", "\xff\xfe.mp4", "caf\xc3\xa9.m4a"};
    // Relative names are joined to the working directory and ".." is folded away: "../up/x y.mov"
    // from /home/someone/work gives /home/someone/up/x%20y.mov. A literal '%' becomes %25 so that
    // decoding restores it, arguments that already are URIs pass unchanged, and bytes that aren't
    // UTF-8 are encoded singly, as %FF%FE.
    EXPECT_EQ(SingleInstance::fileURIs(arguments, "/home/someone/work"),
        (QStringList {QStringLiteral("file:///home/someone/work/clip.mp4"),
            QStringLiteral("file:///home/someone/up/x%20y.mov"), QStringLiteral("file:///abs/a%25b.mp3"),
            QStringLiteral("https://example.com/v.mp4"), QStringLiteral("file:///already/uri.mp4"),
            QStringLiteral("file:///home/someone/work/line%0Abreak.wav"),
            QStringLiteral("file:///home/someone/work/%FF%FE.mp4"),
            QStringLiteral("file:///home/someone/work/caf%C3%A9.m4a")}));
    // The first launch's own files go to the state as they are.
    EXPECT_EQ(SingleInstance::launchURLs({"a.mp4", "https://example.com/"}, "/w"),
        (QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/w/a.mp4")), QUrl(QStringLiteral("https://example.com/"))}));
}

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverOnlyItsFirstFileOrBringsTheWindowBack)
{
    launched();
    // Ten thousand paths show that the length of the argument list doesn't get in the way: the
    // hand-over still succeeds and opens clip-0.mp4 alone.
    std::vector<std::string> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back("/videos/clip-" + std::to_string(i) + ".mp4");
    struct Case {
        std::vector<std::string> arguments;
        QList<QUrl> opens;
    };
    // First means the first local file, not the first argument: with a web address before b.mp4,
    // it is b.mp4 that arrives. A path in a missing folder is handed over too, so existence isn't
    // a condition.
    const std::vector<Case> cases {
        {{"talk.mp4", "notes.txt"}, files({"/home/me/talk.mp4"})},
        // Only the first is taken, media or not: the state then ignores a text file.
        {{"/docs/notes.txt", "/videos/talk.mp4"}, files({"/docs/notes.txt"})},
        {{"/missing/folder/a.mp4"}, files({"/missing/folder/a.mp4"})},
        {{"two\nlines.mp4"}, files({"/home/me/two\nlines.mp4"})},
        {{"https://example.com/a.mp4", "b.mp4"}, files({"/home/me/b.mp4"})},
        {many, files({"/videos/clip-0.mp4"})},
    };
    for (const auto& [arguments, opens] : cases) {
        // Cleared for each case, so the size of one below counts this launch's call only.
        opened.clear();
        const auto result = secondLaunch(arguments, "/home/me");
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        // Stops the test before front() is called on an empty list.
        ASSERT_EQ(opened.size(), 1u) << arguments.front();
        EXPECT_EQ(opened.front(), opens);
    }

    // A name that is not UTF-8 arrives without harm, as the one file.
    opened.clear();
    EXPECT_EQ(secondLaunch({"\xff\xfe.mp4"}, "/home/me").status, 0);
    ASSERT_EQ(opened.size(), 1u);
    // The exact URL is left open here, since these bytes have no faithful form as text. What must
    // hold is that one local file arrives.
    EXPECT_EQ(opened.front().size(), 1);
    EXPECT_TRUE(opened.front().front().isLocalFile());

    // No files: the window comes back.
    opened.clear();
    const auto bare = secondLaunch({});
    EXPECT_EQ(bare.status, 0);
    // One activation in the whole test also shows that none of the launches with files brought the
    // window back through this action.
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(opened.empty());
}

TEST_F(SingleInstanceTest, NoLocalFileIsAnsweredWithTheTextAndExitsWithOne)
{
    launched();
    const auto web = secondLaunch({"https://example.com/a.mp4"});
    // The refusal arrives as an error reply, which the second launch turns into exit status 1 and
    // one line on its error stream.
    EXPECT_EQ(web.status, 1);
    EXPECT_EQ(web.errors, "Glanceway didn't receive a file.\n");

    // Straight over the bus: an empty list, another machine's file, garbage, a wrong type.
    for (const auto& arguments : std::vector<QVariantList> {{QStringList {}},
             {QStringList {QStringLiteral("file://otherhost/a.mp4"), QStringLiteral("relative.mp4"),
                 QStringLiteral("\u0001\u0002")}}}) {
        const auto reply = call(QStringLiteral("summarizeFile"), arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        // A client can tell this refusal by its error name. The message is the same sentence the
        // second launch prints, without the line break.
        EXPECT_EQ(reply.errorName(), ServiceProvider::noFileError);
        EXPECT_EQ(reply.errorMessage(), QStringLiteral("Glanceway didn't receive a file."));
    }
    // A number in place of the string list, no argument at all, and a member that doesn't exist.
    // Only the fact of an error is checked, not its name.
    for (const auto& [member, arguments] :
        std::vector<std::pair<QString, QVariantList>> {{QStringLiteral("summarizeFile"), {42}},
            {QStringLiteral("summarizeFile"), {}}, {QStringLiteral("removeEverything"), {QStringLiteral("/")}}}) {
        EXPECT_EQ(call(member, arguments).type(), QDBusMessage::ErrorMessage) << member.toStdString();
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(activations, 0);
}

TEST_F(SingleInstanceTest, CallsBeforeTheLaunchHasFinishedAreAnsweredOnceItHas)
{
    // The provider is on the bus since SetUp, but launched() hasn't run yet, so it has no actions
    // to call.
    auto client = bus->connect(QStringLiteral("early"));
    auto message = QDBusMessage::createMethodCall(SingleInstance::serviceName(), SingleInstance::objectPath(),
        SingleInstance::serviceName(), QStringLiteral("summarizeFile"));
    message << QStringList {QStringLiteral("/early/talk.mp4")};
    QDBusPendingCall pending = client.asyncCall(message);
    auto activation = QDBusMessage::createMethodCall(SingleInstance::serviceName(), SingleInstance::objectPath(),
        SingleInstance::serviceName(), QStringLiteral("activate"));
    QDBusPendingCall activated = client.asyncCall(activation);
    // Both calls have reached the provider and wait.
    handleEventsFor(200);
    // Still unfinished means that the provider neither refused the calls nor answered them early.
    EXPECT_FALSE(pending.isFinished());
    EXPECT_FALSE(activated.isFinished());

    // Setting the actions is what releases both waiting calls; each must then run exactly once.
    launched();
    ASSERT_TRUE(handleEventsUntil([&] { return pending.isFinished() && activated.isFinished(); }));
    EXPECT_FALSE(pending.isError());
    EXPECT_FALSE(activated.isError());
    EXPECT_EQ(opened, std::vector<QList<QUrl>> {files({"/early/talk.mp4"})});
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, OnlyOneOfManyLaunchesOwnsTheName)
{
    // The fixture's own instance holds the name and would make all six launches below second.
    first.reset();
    std::vector<std::unique_ptr<SingleInstance>> launches;
    for (int i = 0; i < 6; ++i)
        launches.push_back(
            std::make_unique<SingleInstance>(bus->connect(QStringLiteral("many-") + QString::number(i))));
    int owners = 0;
    for (const auto& launch : launches)
        owners += launch->role() == SingleInstance::Role::first;
    // The other five stay alive while the owner goes. The wait below can end only if none of them
    // takes over the name by itself, so a new launch is what claims it.
    EXPECT_EQ(owners, 1);
    // Once the owner has gone, the next launch owns the name.
    for (auto& launch : launches)
        if (launch->role() == SingleInstance::Role::first) launch.reset();
    auto check = bus->connect(QStringLiteral("check"));
    ASSERT_TRUE(
        handleEventsUntil([&] { return !check.interface()->isServiceRegistered(SingleInstance::serviceName()); }));
    EXPECT_EQ(SingleInstance(bus->connect(QStringLiteral("next"))).role(), SingleInstance::Role::first);
}

TEST_F(SingleInstanceTest, CallsFromAnotherUserAreRefused)
{
    // Only root may change to another user id, and setpriv is the tool that does so for the child
    // process.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root and setpriv to call as another user";
    launched();
    // A bus that lets every user in, as a careless setup might.
    TemporaryFolder open;
    // Another user can enter the temporary folder only with these permissions, and the call has to
    // get as far as the provider.
    std::filesystem::permissions(open.path(), std::filesystem::perms::all);
    PrivateBus everyone(open, true);
    ASSERT_TRUE(everyone.isRunning());
    SingleInstance shared(everyone.connect(QStringLiteral("shared")));
    ASSERT_EQ(shared.role(), SingleInstance::Role::first);
    // Records into the same fields as launched(), so a call that wrongly got through on this
    // second bus would show in opened.
    shared.provider()->setActions(
        {[this](const QList<QUrl>& urls) { opened.push_back(urls); }, [this] { ++activations; }});

    // Sends a well-formed summarizeFile call under user id 65534, with root's supplementary groups
    // cleared. Apart from its sender nothing about the call gives a reason to refuse it.
    QProcess stranger;
    stranger.start(QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("dbus-send"), QStringLiteral("--bus=") + everyone.address(), QStringLiteral("--print-reply"),
            QStringLiteral("--dest=") + SingleInstance::serviceName(), SingleInstance::objectPath(),
            SingleInstance::serviceName() + QStringLiteral(".summarizeFile"),
            QStringLiteral("array:string:/home/someone/talk.mp4")});
    ASSERT_TRUE(stranger.waitForStarted());
    // Waits by handling events, as the provider that must answer the process lives on this thread.
    ASSERT_TRUE(handleEventsUntil([&] { return stranger.state() == QProcess::NotRunning; }));
    const auto said = QString::fromUtf8(stranger.readAllStandardError());
    EXPECT_NE(stranger.exitCode(), 0);
    // A nonzero exit could also mean that no connection was made; the error name shows that access
    // was denied.
    EXPECT_TRUE(said.contains(QStringLiteral("AccessDenied"))) << said.toStdString();
    EXPECT_TRUE(opened.empty());
}

TEST(SingleInstance, WithoutABusTheLaunchRunsAloneWithOneLine)
{
    CapturedLog log;
    // Nothing listens at this path, so the connection fails and the instance takes the role alone,
    // with no provider.
    const SingleInstance alone(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-session-bus")));
    EXPECT_EQ(alone.role(), SingleInstance::Role::alone);
    EXPECT_EQ(alone.provider(), nullptr);
    const auto lines = log.messages("open");
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 tests for a prefix, which leaves the rest of the line free to give the
    // bus's own reason.
    EXPECT_EQ(lines.front().rfind("Running as the only Glanceway: no session bus", 0), 0u) << lines.front();
    // QtDBus keeps a named connection, even a failed one, until it is told to drop it.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-session-bus"));
}
