// The maker's links reach the desktop only as web addresses.
#include "Brevitor/Shell/WebLinks.h"

#include "Brevitor/Platform/RecordingDesktop.h"
#include "support/CapturedLog.h"

#include <gtest/gtest.h>

using namespace Brevitor;

TEST(WebLinks, OnlyHttpAndHttpsReachTheDesktopAndAnythingElseIsLogged)
{
    struct Case {
        const char* address;
        bool opens;
    };
    const std::vector<Case> cases {
        {"https://glanceway.app", true},
        {"HTTP://example.com/page?x=1", true},
        {"file:///etc", false},
        {"javascript:x", false},
        {"mailto:support@glanceway.app", false},
        {"https://", false},
        {"glanceway.app", false},
        {"", false},
    };
    // Created before the first link is opened, so that links land in its list instead of in a
    // browser.
    Brevitor::Testing::RecordingDesktop desktop;
    BrevitorKit::Testing::CapturedLog log;
    std::vector<QUrl> expected;
    std::size_t refused = 0;
    for (const auto& [address, opens] : cases) {
        const QUrl url(QString::fromLatin1(address));
        EXPECT_EQ(WebLinks::open(url), opens) << address;
        if (opens)
            expected.push_back(url);
        else
            ++refused;
    }
    // Compares order as well as content, so each accepted link arrived once.
    EXPECT_EQ(desktop.opened(), expected);
    const auto lines = log.messages("open");
    ASSERT_EQ(lines.size(), refused);
    EXPECT_EQ(lines[0], "Refused to open a link that is not a web address: file");
}

TEST(WebLinks, ThePrivacyPageIsTheSitesAndEachShowsWhatItOpens)
{
    EXPECT_EQ(WebLinks::website(), QUrl("https://glanceway.app"));
    EXPECT_EQ(WebLinks::privacyPolicy(), QUrl(WebLinks::website().toString() + "/privacy"));
    EXPECT_EQ(WebLinks::shown(WebLinks::website()), "glanceway.app");
    EXPECT_EQ(WebLinks::shown(WebLinks::privacyPolicy()), "glanceway.app/privacy");
    // The shown form drops the scheme and a closing slash.
    EXPECT_EQ(WebLinks::shown(QUrl("https://example.com/a/")), "example.com/a");
}
