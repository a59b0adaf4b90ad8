#include "Brevitor/Shell/AboutPanel.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BrandMark.h"
#include "Brevitor/Shell/MainWindow.h"
#include "Brevitor/Shell/WelcomeView.h"

#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <fstream>

using namespace Brevitor;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const auto* label : widget.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    palette.setColor(QPalette::Base, QColor(22, 22, 24));
    palette.setColor(QPalette::Text, QColor(235, 235, 235));
    palette.setColor(QPalette::Button, QColor(50, 50, 54));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 165));
    return palette;
}

QString screenshotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(BREVITOR_SCREENSHOTS_DIR));
    return QStringLiteral(BREVITOR_SCREENSHOTS_DIR "/") + name + QStringLiteral(".png");
}

} // namespace

TEST(WelcomeView, ShowsItsTextsAtItsWidthAndReturnAgrees)
{
    int agreed = 0;
    WelcomeView view([&] { ++agreed; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.width(), 440);
    const auto texts = labelTexts(view);
    for (const char* expected : {"Welcome to Glanceway", "Summaries of what you watch and hear.", "Powered by cloud AI",
             "Nothing is kept", "Recordings are deleted once your summary is written. Only the text stays, on this computer.",
             "Recording a call?", "By continuing, you agree that what you record is processed this way."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    for (const auto* label : view.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.continueButton()->text(), "Continue");
    EXPECT_EQ(view.privacyButton()->text(), "Privacy Policy");

    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(agreed, 1);
}

TEST(WelcomeView, OnlyWebAddressesAreHandedOn)
{
    std::vector<QUrl> opened;
    const auto open = [&](const QUrl& address) { opened.push_back(address); };
    for (const char* address : {"https://glanceway.app/privacy", "http://example.com/p"})
        EXPECT_TRUE(WelcomeView::openLink(QUrl(address), open)) << address;
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "https://", "not a url"})
        EXPECT_FALSE(WelcomeView::openLink(QUrl(address), open)) << address;
    EXPECT_EQ(opened.size(), 2u);

    WelcomeView view([] {}, nullptr, open);
    view.privacyButton()->click();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened.back(), WelcomeView::privacyPolicy());
}

TEST(MainWindow, TheWelcomeShowsUntilAgreedThenWhatGlancewayCanDo)
{
    TemporaryFolder folder;
    UserDefaults defaults(QString::fromStdString((folder / "settings.json").string()));
    AppSettings settings(defaults);
    MainWindow window(settings);
    EXPECT_EQ(window.windowTitle(), "Glanceway");
    EXPECT_EQ(window.size(), QSize(720, 560));
    EXPECT_EQ(window.minimumSize(), QSize(680, 500));
    QStringList menuItems;
    for (const auto* menu : window.menuBar()->findChildren<QMenu*>())
        for (const auto* action : menu->actions()) menuItems << action->text();
    EXPECT_TRUE(menuItems.contains("About Glanceway"));

    ASSERT_TRUE(window.showsWelcome());
    auto* welcome = window.findChild<WelcomeView*>();
    ASSERT_TRUE(welcome);
    welcome->continueButton()->click();
    EXPECT_EQ(settings.acceptedDisclosure(), 1);
    EXPECT_FALSE(window.showsWelcome());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window.findChild<WelcomeView*>());
    auto* page = window.findChild<QPlainTextEdit*>(QStringLiteral("capabilities"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->toPlainText().contains("cut a long text into balanced, overlapping chunks"));

    // Accepted before: no welcome at all.
    AppSettings again(defaults);
    MainWindow second(again);
    EXPECT_FALSE(second.findChild<WelcomeView*>());
}

TEST(AboutPanel, CreditsAreStyledRunsOfPlainText)
{
    TemporaryFolder folder;
    const auto file = [&](const std::string& contents) {
        const auto path = folder / "credits.txt";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        return QString::fromStdString(path.string());
    };
    using Runs = QList<AboutPanel::CreditRun>;
    EXPECT_EQ(AboutPanel::credits(file("Plain\n## Title\nMore\n")),
        (Runs{{"Plain\n", false}, {"\nTitle\n", true}, {"More\n", false}, {"\n", false}}));
    EXPECT_EQ(AboutPanel::credits(file("##x\n ## y")), (Runs{{"##x\n", false}, {" ## y\n", false}}));
    EXPECT_EQ(AboutPanel::credits(file("<b>not html</b>")), (Runs{{"<b>not html</b>\n", false}}));
    EXPECT_TRUE(AboutPanel::credits(file("caf\xe9\n")).isEmpty());
    EXPECT_TRUE(AboutPanel::credits(QString::fromStdString((folder / "missing.txt").string())).isEmpty());
    EXPECT_FALSE(AboutPanel::credits().isEmpty());

    QTextDocument document;
    AboutPanel::fill(document, AboutPanel::credits(file("<b>x</b>\n## Qt\n")));
    EXPECT_EQ(document.toPlainText(), "<b>x</b>\n\nQt\n\n");

    std::unique_ptr<QDialog> dialog(AboutPanel::makeDialog(nullptr));
    const auto texts = labelTexts(*dialog);
    EXPECT_TRUE(texts.contains("Glanceway"));
    EXPECT_TRUE(texts.contains(AboutPanel::versionText()));
    EXPECT_TRUE(AboutPanel::versionText().contains(" ("));
}

TEST(Brand, WarningFollowsThePaletteAndTheMarkItsSize)
{
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    EXPECT_FALSE(Brand::isDark(light));
    EXPECT_TRUE(Brand::isDark(darkPalette()));
    EXPECT_EQ(Brand::warning(light), QColor::fromRgbF(0.66f, 0.26f, 0.0f));
    EXPECT_NE(Brand::warning(darkPalette()), Brand::warning(light));
    EXPECT_EQ(Brand::warningFill(), QColor::fromRgbF(0.76f, 0.25f, 0.05f));
    EXPECT_DOUBLE_EQ(BrandMark::cornerRadius(52), 11.7);
    EXPECT_DOUBLE_EQ(BrandMark::symbolSize(52), 24.96);
    const auto mark = BrandMark::image(52);
    EXPECT_EQ(mark.size(), QSize(52, 52));
    EXPECT_EQ(mark.pixelColor(0, 0).alpha(), 0);      // a rounded corner
    EXPECT_GT(mark.pixelColor(26, 4).alpha(), 250);   // the tile
}

TEST(Screenshots, WelcomeAboutAndTheMark)
{
    for (const auto& [name, palette] : {std::pair{QStringLiteral("welcome-light"), QApplication::palette()},
             std::pair{QStringLiteral("welcome-dark"), darkPalette()}}) {
        WelcomeView view([] {});
        view.setPalette(palette);
        view.setAutoFillBackground(true);
        view.adjustSize();
        EXPECT_TRUE(view.grab().save(screenshotPath(name)));
    }
    std::unique_ptr<QDialog> dialog(AboutPanel::makeDialog(nullptr));
    dialog->adjustSize();
    EXPECT_TRUE(dialog->grab().save(screenshotPath(QStringLiteral("about"))));
    for (const int size : {16, 52, 128})
        EXPECT_TRUE(BrandMark::image(size, 2).save(screenshotPath(QStringLiteral("mark-%1").arg(size))));
}
