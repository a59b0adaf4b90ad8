// Updates that never run anything, and the support mail's address.
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Shell/Support.h"
#include "Brevitor/Updates/Updates.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Models/SupportContact.h"

#include "support/TemporaryFolder.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <fstream>

using namespace Brevitor;
using BrevitorKit::Testing::TemporaryFolder;

// Each pair of objects reads the same settings file, as successive launches would. The last
// argument tells whether updates are started, and that decides whether the stored toggles are read
// and written.
TEST(Updates, TogglesAreKeptOnlyWhenStartedAndNothingElseHappens)
{
    TemporaryFolder folder;
    const auto file = QString::fromStdString((folder / "settings.json").string());
    {
        UserDefaults defaults(file);
        Updates updates(defaults, true);
        EXPECT_FALSE(updates.hasController());
        EXPECT_TRUE(updates.automaticallyChecks());
        EXPECT_FALSE(updates.automaticallyDownloads());
        // Watches the change signal. The first call below changes true to false and emits it; the
        // second sets false again and must stay silent, which gives a count of 1.
        QSignalSpy checks(&updates, &Updates::automaticallyChecksChanged);
        updates.setAutomaticallyChecks(false);
        updates.setAutomaticallyChecks(false);
        updates.setAutomaticallyDownloads(true);
        // Without a controller this has nothing to start. The toggles read back in the next block
        // are just those set above.
        updates.checkForUpdates();
        EXPECT_EQ(checks.count(), 1);
    }
    {
        // Read back at the next launch.
        UserDefaults defaults(file);
        // Both values are the reverse of the defaults, so they can only have come from the file.
        Updates updates(defaults, true);
        EXPECT_FALSE(updates.automaticallyChecks());
        EXPECT_TRUE(updates.automaticallyDownloads());
        // Not started (the test host): true and false, and the toggles change only the members.
        Updates host(defaults, false);
        // The file holds false and true at this point, yet an instance that isn't started reports
        // the defaults.
        EXPECT_TRUE(host.automaticallyChecks());
        EXPECT_FALSE(host.automaticallyDownloads());
        // These are the opposite of the stored values, so a write to the file would show in the
        // check after this block.
        host.setAutomaticallyChecks(true);
        host.setAutomaticallyDownloads(false);
        EXPECT_FALSE(host.automaticallyDownloads());
    }
    // Fresh objects read the file again and still find false and true, as the started instance
    // left them.
    EXPECT_FALSE(UserDefaults(file).object(Updates::automaticallyChecksKey).toBool());
    EXPECT_TRUE(UserDefaults(file).object(Updates::automaticallyDownloadsKey).toBool());

    // A stored value of the wrong type reads as the default.
    std::ofstream(folder / "odd.json")
        << R"({"automaticallyChecksForUpdates": "no", "automaticallyDownloadsUpdates": 1})";
    // The stream above was a temporary, closed at the end of its statement, so the text is on disk
    // before it is read here.
    UserDefaults odd(QString::fromStdString((folder / "odd.json").string()));
    Updates fromOdd(odd, true);
    EXPECT_TRUE(fromOdd.automaticallyChecks());
    // A plain conversion would turn the stored 1 into true. Getting false shows that the type of
    // the value is checked first.
    EXPECT_FALSE(fromOdd.automaticallyDownloads());
}

TEST(Support, TheMailURLCarriesTheSubjectFirstThenTheBodyPercentEncoded)
{
    // Built from pointer and length, so it doesn't depend on a terminating zero.
    const auto address = QString::fromUtf8(
        BrevitorKit::SupportContact::address.data(), qsizetype(BrevitorKit::SupportContact::address.size()));
    // The last line of the body names Glanceway whatever the subject says, and a missing version
    // or build becomes a question mark: 2.0 without a build gives "2.0 (?)".
    const struct {
        QString subject;
        std::optional<std::string> version, build;
        QString lastLine;
    } cases[] = {
        {QStringLiteral("Glanceway"), "1.4", "27", QStringLiteral("Glanceway 1.4 (27) \u00b7 Debian GNU/Linux 12")},
        {QStringLiteral("Glanceway"), std::nullopt, std::nullopt,
            QStringLiteral("Glanceway ? (?) \u00b7 Debian GNU/Linux 12")},
        {QStringLiteral("A&B=C+D #1"), "2.0", std::nullopt,
            QStringLiteral("Glanceway 2.0 (?) \u00b7 Debian GNU/Linux 12")},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.subject.toStdString());
        const auto url = Support::mailURL(example.subject, example.version, example.build, "Debian GNU/Linux 12");
        ASSERT_TRUE(url.isValid());
        // The encoded form is plain ASCII, so reading it as Latin-1 loses nothing.
        const auto text = QString::fromLatin1(url.toEncoded());
        EXPECT_TRUE(text.startsWith(QStringLiteral("mailto:") + address + QStringLiteral("?subject=")))
            << text.toStdString();
        EXPECT_LT(text.indexOf(QStringLiteral("subject=")), text.indexOf(QStringLiteral("&body=")));
        EXPECT_FALSE(text.contains(QLatin1Char(' ')));
        // A mailto URL has no rule that reads '+' as a space, so spaces must be written as %20.
        // The body's last line has some in every case.
        EXPECT_TRUE(text.contains(QStringLiteral("%20")));
        const QUrlQuery query(url);
        // Two items and no more: an '&' in the subject that was left bare would have made a third.
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), example.subject);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
            QStringLiteral("\n\n\n\u2014\n") + example.lastLine);
    }
    // The delimiters of the subject never split it.
    const auto tricky
        = QString::fromLatin1(Support::mailURL(QStringLiteral("A&B=C+D #1"), "1", "1", "Linux").toEncoded());
    // Traced by character: '&' becomes %26, '=' %3D, '+' %2B, the space %20 and '#' %23. The only
    // bare '&' left is the one before the body.
    EXPECT_TRUE(tricky.contains(QStringLiteral("subject=A%26B%3DC%2BD%20%231&body="))) << tricky.toStdString();

    // The system line of this machine, and the URL handed to the desktop.
    QUrl handed;
    // The callback stands in for the desktop: it keeps the URL and returns true to report it as
    // opened, so no mail program starts.
    Support::email(QStringLiteral("Glanceway"), [&](const QUrl& url) {
        handed = url;
        return true;
    });
    // Only the end is compared, because the version in front of the dot depends on the build.
    EXPECT_TRUE(
        QUrlQuery(handed)
            .queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
            .endsWith(QStringLiteral(" \u00b7 ") + QString::fromStdString(BrevitorKit::Diagnostics::osVersion())));
}
