// Showing a folder: the file manager on a private bus selects the one item; without one, the
// folder is opened through the desktop.
#include "Brevitor/Platform/Desktop/FolderReveal.h"

#include "support/EventWait.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>

using namespace Brevitor;
using namespace Brevitor::Testing;

namespace {

// The file manager as far as ShowItems goes: it records the arguments and answers.
class RevealingFileManager final : public QDBusVirtualObject {
public:
    explicit RevealingFileManager(QDBusConnection bus)
        : bus_(std::move(bus))
    {
    }

    // False leaves a message unhandled, and Qt then answers the caller with a D-Bus error; only
    // ShowItems on the expected interface gets a proper reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() != QLatin1String(FolderReveal::interface)
            || message.member() != QLatin1String("ShowItems"))
            return false;
        {
            // Recorded before the reply is sent, so a caller that has its answer finds the call in
            // calls(). The lock ends with this block and is not held while sending.
            std::lock_guard lock(mutex_);
            calls_.push_back(message.arguments());
        }
        bus_.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<QVariantList> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    QDBusConnection bus_;
    mutable std::mutex mutex_;
    std::vector<QVariantList> calls_;
};

class FolderRevealTest : public PrivateBusTest {
protected:
    // Reveals the item and waits for how it was shown.
    FolderReveal::Shown reveal(const std::filesystem::path& item)
    {
        std::optional<FolderReveal::Shown> shown;
        // The FolderReveal is a temporary, destroyed at the end of this statement, so an answer
        // that comes during the wait below must reach the callback without it.
        FolderReveal(bus->connect(QStringLiteral("glanceway")), [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        }).reveal(item, [&](FolderReveal::Shown how) { shown = how; });
        EXPECT_TRUE(handleEventsUntil([&] { return shown.has_value(); }));
        // If the wait ran out the test has already failed; the fallback only avoids reading an
        // empty optional.
        return shown.value_or(FolderReveal::Shown::nothing);
    }

    std::vector<QUrl> opened;
};

} // namespace

TEST_F(FolderRevealTest, TheFileManagerSelectsTheOneItem)
{
    auto service = bus->connect(QStringLiteral("file-manager"));
    RevealingFileManager manager(service);
    // The object is registered before the name, so whoever sees the name on the bus finds the
    // object ready.
    ASSERT_TRUE(service.registerVirtualObject(QString::fromLatin1(FolderReveal::path), &manager));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(FolderReveal::service)));

    const auto item = folder / "My notes" / "History #1.store";
    EXPECT_EQ(reveal(item), FolderReveal::Shown::fileManager);
    const auto calls = manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 2);
    const auto uris = calls[0][0].toStringList();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(QUrl(uris[0]).toLocalFile().toStdString(), item.string());
    // The # must travel as %23. Left bare, it would start the URL's fragment and the local path
    // would end at "History ".
    EXPECT_TRUE(uris[0].contains(QStringLiteral("%23"))) << uris[0].toStdString();
    EXPECT_TRUE(opened.empty());
    // The manager is destroyed before the connection, so it is taken off the bus while it still
    // exists.
    service.unregisterObject(QString::fromLatin1(FolderReveal::path));
}

TEST_F(FolderRevealTest, WithoutAFileManagerTheFolderOpens)
{
    std::filesystem::create_directories(folder / "history");
    std::ofstream(folder / "history" / "History.store") << "";
    // A file opens the folder that holds it, a folder opens itself, and a missing path opens its
    // nearest existing ancestor: neither "gone" nor "deeper" exists, so the temporary folder
    // opens.
    const struct {
        std::filesystem::path item;
        std::filesystem::path opens;
    } cases[] = {
        {folder / "history" / "History.store", folder / "history"},
        {folder / "history", folder / "history"},
        {folder / "gone" / "deeper", folder.path()},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.item);
        // The list gathers URLs across reveals, so it is emptied for the count of one to hold in
        // each case.
        opened.clear();
        EXPECT_EQ(reveal(example.item), FolderReveal::Shown::opened);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].toLocalFile().toStdString(), example.opens.string());
    }
}
