// What the detail page hands to the desktop, for real: the file manager on the session bus that
// the tests run with (a stand-in that records ShowItems), the folder through a URL handler the
// test installs when no file manager answers, web pages only for http and https, and the mail
// address of a shared entry.
#include "Brevitor/History/HistoryDetailShare.h"
#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/HistoryLabels.h"
#include "Brevitor/History/SourceLine.h"
#include "Brevitor/History/SummaryExport.h"
#include "Brevitor/Platform/Desktop/FolderReveal.h"
#include "Brevitor/Platform/RecordingDesktop.h"
#include "Brevitor/Shell/LinkButton.h"
#include "HistoryDetailFixture.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QUrlQuery>

#include <fstream>
#include <mutex>
#include <sys/stat.h>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistorySource;

namespace {

// The file manager as far as ShowItems goes: it records the URIs and answers.
class FileManagerStandIn final : public QDBusVirtualObject {
public:
    explicit FileManagerStandIn(QDBusConnection bus)
        : bus_(std::move(bus))
    {
    }

    // Returning false leaves the message unhandled, so Qt answers the caller with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() != QLatin1String(FolderReveal::interface) || message.member() != u"ShowItems")
            return false;
        {
            // The URIs are stored before the reply goes out, so a caller that has its answer finds
            // them in shown(). The lock ends before the send.
            std::lock_guard lock(mutex_);
            shown_.push_back(message.arguments().value(0).toStringList());
        }
        bus_.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Hands back a copy made under the lock, so the test can index it while another call comes in.
    std::vector<QStringList> shown() const
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    QDBusConnection bus_;
    mutable std::mutex mutex_;
    std::vector<QStringList> shown_;
};

} // namespace

// The folder opener the test installs for file addresses in place of the desktop's.
class FolderOpener : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name, "open", so it must stay a slot that takes a QUrl.
    void open(const QUrl& url) { opened.push_back(url); }
};

namespace {

class HistoryDetailDesktopTest : public HistoryDetailTest {
protected:
    // The handler is global to the process. While it is set, file addresses that go through
    // QDesktopServices land in `opener` and no real folder window appears.
    void SetUp() override
    {
        HistoryDetailTest::SetUp();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    }
    // The handler goes before `opener` is destroyed with the fixture, else a later file address
    // would be sent to a dead object.
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        HistoryDetailTest::TearDown();
    }

    // The name and the path are separate, so a test can show a plain name over an odd path. The
    // file need not exist.
    HistoryDetailView* openFile(const std::string& name, const std::filesystem::path& path)
    {
        auto entry = recordingEntry(name);
        entry.source = HistorySource::file(name, path.string());
        return open(entry);
    }

    FolderOpener opener;
};

} // namespace

TEST_F(HistoryDetailDesktopTest, ShowInFileManagerAsksTheFileManagerElseOpensTheFolder)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (scripts/test starts one with dbus-daemon)";
    auto service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    FileManagerStandIn manager(service);
    // The object is registered before the service name, so a call that finds the name also finds
    // something to answer it.
    ASSERT_TRUE(service.registerVirtualObject(QString::fromLatin1(FolderReveal::path), &manager));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(FolderReveal::service)));

    // Names that a command line would split, quote or read as options.
    std::filesystem::create_directories(folder / "talks");
    // The leading dash, the spaces, `$(x)` and the line break would trip a command line; an
    // unescaped `#` would cut a URL short, as the start of its fragment.
    const auto file = folder / "talks" / "-rf $(x) #1\nline.mp4";
    std::ofstream(file) << "video";
    // The entry's path takes a detour, talks/../talks, while the check below expects the direct
    // path: the URI must be normalised before it is sent.
    openFile("talk.mp4", folder / "talks" / ".." / "talks" / file.filename());
    auto* reveal = page->sourceLine()->revealButton();
    ASSERT_TRUE(reveal && reveal->isVisible());
    EXPECT_EQ(reveal->text(), "Show in File Manager");
    QTest::mouseClick(reveal, Qt::LeftButton);
    ASSERT_TRUE(handleEventsUntil([&] { return !manager.shown().empty(); }));
    ASSERT_EQ(manager.shown()[0].size(), 1);
    EXPECT_EQ(QUrl(manager.shown()[0][0]).toLocalFile().toStdString(), file.string());
    EXPECT_TRUE(opener.opened.empty());

    // With no file manager on the bus, the folder that holds the file opens.
    ASSERT_TRUE(service.unregisterService(QString::fromLatin1(FolderReveal::service)));
    service.unregisterObject(QString::fromLatin1(FolderReveal::path));
    // The same button is clicked again without reopening the page, so the choice between file
    // manager and folder has to be made at each click.
    QTest::mouseClick(reveal, Qt::LeftButton);
    ASSERT_TRUE(handleEventsUntil([&] { return !opener.opened.empty(); }));
    EXPECT_EQ(opener.opened[0].toLocalFile().toStdString(), (folder / "talks").string());
    EXPECT_EQ(manager.shown().size(), 1u);
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST_F(HistoryDetailDesktopTest, WithNoSessionBusAtAllTheFolderOpens)
{
    std::ofstream(folder / "talk.mp4") << "video";
    std::optional<FolderReveal::Shown> how;
    // No connection was ever made under this name, so Qt gives a disconnected one. The callback
    // writes to the local `how`, which the wait below keeps in scope until the answer comes.
    FolderReveal(QDBusConnection(QStringLiteral("no bus"))).reveal(folder / "talk.mp4", [&](FolderReveal::Shown shown) {
        how = shown;
    });
    ASSERT_TRUE(handleEventsUntil([&] { return how.has_value(); }));
    EXPECT_EQ(*how, FolderReveal::Shown::opened);
    ASSERT_EQ(opener.opened.size(), 1u);
    // The address is that of the containing folder, not of the video.
    EXPECT_EQ(opener.opened[0].toLocalFile().toStdString(), folder.path().string());
}

TEST_F(HistoryDetailDesktopTest, AMovedFileIsSeenWhenTheWindowIsActiveAgain)
{
    const auto file = folder / "talk.mp4";
    std::ofstream(file) << "video";
    openFile("talk.mp4", file);
    auto* line = page->sourceLine();
    ASSERT_TRUE(line->revealButton()->isVisible());
    EXPECT_FALSE(line->missingLabel()->isVisible());

    // The file moves while the page is already showing it. Another window must then take the
    // activation, because the page's window is active already and would otherwise see no change
    // when activated.
    std::filesystem::rename(file, folder / "elsewhere.mp4");
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(handleEventsUntil([&] { return other.isActiveWindow(); }));
    window->activateWindow();
    ASSERT_TRUE(handleEventsUntil([&] { return window->isActiveWindow(); }));
    // The label may change some time after the activation, so this waits for it and doesn't check
    // at once.
    ASSERT_TRUE(handleEventsUntil([&] { return line->missingLabel()->isVisible(); }));
    EXPECT_EQ(line->missingLabel()->text(), "(moved or deleted)");
    EXPECT_FALSE(line->revealButton()->isVisible());

    // A pipe in the file's place counts as there, and is never opened to find out.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Opening a pipe to read blocks until a writer comes, and none does here, so a page that
    // opened it would hang the test.
    openFile("talk.mp4", file);
    EXPECT_TRUE(page->sourceLine()->revealButton()->isVisible());
}

TEST_F(HistoryDetailDesktopTest, OpenPageHandsOnOnlyWebPages)
{
    RecordingDesktop desktop;
    const std::string longAddress = "https://example.com/?q=" + std::string(100'000, 'q');
    for (const std::string address : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,<script>x</script>",
             "glanceway-helper://run", "ftp://example.com/x"}) {
        SCOPED_TRACE(address);
        auto entry = recordingEntry("Page");
        entry.source = HistorySource::web(address);
        open(entry);
        // For these addresses the button isn't merely hidden: there is none, and the address
        // stands as text.
        EXPECT_EQ(page->sourceLine()->openButton(), nullptr);
        EXPECT_EQ(page->sourceLine()->text(), SourceLine::shownAddress(address));
    }
    EXPECT_TRUE(desktop.opened().empty());

    for (const std::string& address : {std::string("https://пример.рф/путь"), longAddress}) {
        auto entry = recordingEntry("Page");
        entry.source = HistorySource::web(address);
        open(entry);
        // Each open() replaces the window and its page, so the button is fetched anew in every
        // round.
        auto* link = page->sourceLine()->openButton();
        ASSERT_TRUE(link && link->isVisible());
        EXPECT_EQ(link->text(), "Open Page");
        EXPECT_LE(page->sourceLine()->width(), page->viewport()->width()) << "a long address never widens the page";
        QTest::mouseClick(link, Qt::LeftButton);
    }
    // One address for each of the two clicks; the five schemes before them added nothing.
    ASSERT_EQ(desktop.opened().size(), 2u);
    // The Cyrillic host becomes its ASCII form label by label: пример gives xn--e1afmkfd and рф
    // gives xn--p1ai.
    EXPECT_EQ(desktop.opened()[0].host(QUrl::FullyEncoded), "xn--e1afmkfd.xn--p1ai");
    EXPECT_EQ(desktop.opened()[0].scheme(), "https");
    // The long address is 23 + 100,000 characters and arrives uncut, however it was shown on the
    // page.
    EXPECT_EQ(desktop.opened()[1].toString().size(), qsizetype(longAddress.size()));
}

TEST_F(HistoryDetailDesktopTest, ShareSendsTheMarkdownAsAMailOrCopiesItBeyondTheCap)
{
    RecordingDesktop desktop;
    // `&`, `#`, `=` and `+` have meanings of their own in a mailto address. Left unescaped, the
    // `&` would end the subject after "Q" and the `#` would end the query.
    auto entry = recordingEntry("Q&A #3 = done + more");
    entry.summary = "Speaker 1 asked about 50% & more.";
    // The summary is stored with "Speaker 1", and the expected Markdown has "Ana": names are put
    // in when the text is shared.
    entry.speakerNames = {{"Speaker 1", "Ana"}};
    open(entry);
    auto* share = shareSubmenu();
    ASSERT_TRUE(share);
    EXPECT_EQ(items(share), QStringList({"Email…", "Copy"}));
    item(share, QStringLiteral("Email…"))->trigger();
    ASSERT_EQ(desktop.opened().size(), 1u);
    const QUrl mail = desktop.opened()[0];
    EXPECT_EQ(mail.scheme(), "mailto");
    const QUrlQuery query(mail);
    // Built from the page's own entry and the same locale and zone that options() gives the page,
    // so both sides format the date alike.
    const std::string meta = HistoryLabels::meta(page->entry(), options().dates.dated(entry.createdAt));
    const std::string markdown = SummaryExport::markdown(entry.title, meta, "Ana asked about 50% & more.", {});
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded).toStdString(), entry.title);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).toStdString(), markdown);

    item(share, QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), markdown);
    // The flash runs on the test's manual clock, which isn't stepped here, so the label can't
    // change back before this check.
    EXPECT_EQ(page->copyButton()->text(), "Copied");

    // Past the cap only the copy is offered.
    auto large = recordingEntry("Long");
    // The summary alone has mailLimit characters, before the title and meta line are added to it.
    large.summary = std::string(HistoryShare::mailLimit, 'w');
    open(large);
    // The earlier submenu went with the page that open() replaced, so it has to be fetched and
    // filled again.
    share = shareSubmenu();
    ASSERT_TRUE(share);
    EXPECT_EQ(items(share), QStringList({"Copy"}));
    // The count is still that of the first entry's mail.
    EXPECT_EQ(desktop.opened().size(), 1u);
}

#include "HistoryDetailDesktopTests.moc"
