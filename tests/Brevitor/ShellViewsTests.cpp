/*
 * Shows real widgets and dialogs and reads back their texts, colours, geometry and focus, with a
 * few pictures saved for viewing. Tests of the main window build it over a fresh application state
 * through the fixture's window(), while the others create the view or dialog directly. The
 * application's palette and font are shared by the whole process, so a test that changes them
 * first creates a DesktopLook, which puts them back. Layout follows a change of font or size only
 * through events, so these must be handled before anything is measured.
 */
#include "Brevitor/Shell/AboutPanel.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BrandMark.h"
#include "Brevitor/Shell/MainWindow.h"
#include "Brevitor/Shell/WelcomeView.h"

#include "Brevitor/Platform/RecordingDesktop.h"
#include "Brevitor/Shell/AppStateFixture.h"
#include "Screenshots.h"
#include "support/DialogFocus.h"
#include "support/EventWait.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>

using namespace Brevitor;
using BrevitorKit::Testing::TemporaryFolder;
using Brevitor::Testing::darkPalette;
using Brevitor::Testing::picture;
using Brevitor::Testing::screenshotPath;

namespace {

// Looks through all levels of children, hidden labels included, and skips empty ones.
QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const auto* label : widget.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

// The contrast of text drawn in `text` over `background` (its alpha laid over first), as the
// web's accessibility guidelines measure it: 4.5 is the least for body text.
double contrast(const QColor& text, const QColor& background)
{
    // Mixes one channel of the text with the background by the text's alpha: black at alpha 0.5
    // over white gives 0.5. Translucent text is thus judged by the colour the eye sees.
    const auto over = [&](float front, float back) { return front * text.alphaF() + back * (1 - text.alphaF()); };
    const auto luminance = [](double red, double green, double blue) {
        // Undoes the sRGB curve, since luminance is a weighted sum of linear light and not of the
        // stored values.
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
    };
    const double front = luminance(over(text.redF(), background.redF()), over(text.greenF(), background.greenF()),
        over(text.blueF(), background.blueF()));
    const double back = luminance(background.redF(), background.greenF(), background.blueF());
    // The lighter one goes on top, so light on dark and dark on light measure alike. Black on
    // white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(front, back) + 0.05) / (std::min(front, back) + 0.05);
}

// The application's palette and font for one test, as the desktop would set them.
class DesktopLook {
public:
    DesktopLook() = default;
    // A copy would restore the look a second time, at a moment of its own.
    DesktopLook(const DesktopLook&) = delete;
    DesktopLook& operator=(const DesktopLook&) = delete;
    ~DesktopLook()
    {
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }

private:
    // Read when the object is created, so it has to be declared before the test sets a palette or
    // font. Created later, it would save and restore the changed look.
    QPalette palette_ = QApplication::palette();
    QFont font_ = QApplication::font();
};

// Doubles whatever font is set at the moment: 10 points become 20, and a second call after setting
// that font would give 40.
QFont largeFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 2);
    return font;
}

// Every label shows its whole text inside `view`, and no two labels overlap.
void expectWholeTexts(const QWidget& view, const char* where)
{
    // Holds the labels already visited. Each new label is compared with those only, so every pair
    // is checked once and no label against itself.
    std::vector<std::pair<QRect, QString>> placed;
    for (const auto* label : view.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible()) continue;
        // Labels may sit inside nested widgets, so their places are brought into the coordinates
        // of the view before they are compared.
        const QRect area(label->mapTo(&view, QPoint(0, 0)), label->size());
        // A wrapping label's height depends on the width it was really given; for a single line
        // the size hint is enough.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << where << ": " << label->text().toStdString();
        // A wrapping label may well be narrower than its hint, so the width counts only for the
        // others.
        if (!label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << where << ": " << label->text().toStdString();
        }
        EXPECT_TRUE(view.rect().contains(area)) << where << ": " << label->text().toStdString();
        for (const auto& [other, text] : placed)
            EXPECT_FALSE(area.intersects(other))
                << where << ": " << label->text().toStdString() << " / " << text.toStdString();
        placed.emplace_back(area, label->text());
    }
}

// The About dialogs on screen.
std::vector<QDialog*> aboutDialogs()
{
    // A closed dialog can remain among the top-level widgets, so only visible ones count.
    std::vector<QDialog*> dialogs;
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog && dialog->isVisible() && dialog->windowTitle() == "About Glanceway")
            dialogs.push_back(dialog);
    return dialogs;
}

// The main window over an application state of its own, gated as outside the test host.
class WelcomeWindow : public Brevitor::Testing::AppStateTest {
protected:
    // Creates the state only if the test hasn't made one with settings of its own. Each call
    // replaces the previous window, so a reference from an earlier call must not be used again.
    MainWindow& window()
    {
        if (!state) make();
        window_ = std::make_unique<MainWindow>(*state, false);
        return *window_;
    }

    std::unique_ptr<MainWindow> window_;
};

} // namespace

TEST(WelcomeView, ShowsItsTextsAtItsWidthAndReturnAgrees)
{
    int agreed = 0;
    WelcomeView view([&] { ++agreed; });
    view.show();
    // Sizes and texts are read only once the window is on screen and its layout has been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.width(), 440);
    const auto texts = labelTexts(view);
    for (const char* expected : {"Welcome to Glanceway", "Summaries of what you watch and hear.", "Powered by cloud AI",
             "Nothing is kept", "Recordings are deleted once your summary is written. Only the text stays, on this computer.",
             "Recording a call?", "By continuing, you agree that what you record is processed this way."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // With plain text set, markup in a string would be shown as written and not interpreted.
    for (const auto* label : view.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.continueButton()->text(), "Continue");
    EXPECT_EQ(view.privacyButton()->text(), "Privacy Policy");

    view.activateWindow();
    // Only an active window takes the keyboard as it would for a user.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Sent to the view and not to the button, so it shows that Return agrees without a click on
    // Continue.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(agreed, 1);
}

TEST(WelcomeView, ReturnOnThePrivacyLinkOpensItAndOnlyContinueAgrees)
{
    int agreed = 0;
    Brevitor::Testing::RecordingDesktop desktop;
    // Refers to the recorder's own list, so the sizes read below include links opened after this
    // line.
    const auto& opened = desktop.opened();
    WelcomeView view([&] { ++agreed; });
    view.show();
    ASSERT_TRUE(Brevitor::Testing::activateDialog(&view));
    auto* link = view.privacyButton();
    ASSERT_TRUE(view.continueButton()->hasFocus());
    // Taken while Continue has the focus, for comparison once the link has it.
    const QImage unfocused = link->grab().toImage();

    // The keyboard reaches the link as a user would, with Tab.
    for (int presses = 0; presses < 4 && !link->hasFocus(); ++presses)
        QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_TRUE(link->hasFocus());
    EXPECT_TRUE(link->grab().toImage() != unfocused) << "the focused link looks as it does without focus";
    EXPECT_TRUE(view.grab().save(screenshotPath(QStringLiteral("welcome-link-focused"))));
    // Return and the keypad's Enter are different keys in Qt. Each must open the link, which makes
    // two, and neither may pass on to Continue, so agreed stays 0.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(link, key);
    EXPECT_EQ(agreed, 0);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.front(), WelcomeView::privacyPolicy());

    // Tab moves on from the link back to Continue, where Return agrees and opens no further link.
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_TRUE(view.continueButton()->hasFocus());
    QTest::keyClick(view.continueButton(), Qt::Key_Return);
    EXPECT_EQ(agreed, 1);
    EXPECT_EQ(opened.size(), 2u);
}

TEST(WelcomeView, TextsReachBodyContrastInLightAndDark)
{
    const DesktopLook restore;
    // A theme may leave the link as a light one has it: blue, dim on a dark window.
    QPalette darkWithLightLink = darkPalette();
    // Reads the light link colour now, before the loop replaces the application's palette.
    darkWithLightLink.setColor(QPalette::Link, QApplication::palette().color(QPalette::Link));
    // The whole list is built before the first pass, so "light" is the palette the test began with
    // and not one set by an earlier pass.
    for (const auto& [name, palette] : {std::pair {"light", QApplication::palette()}, std::pair {"dark", darkPalette()},
             std::pair {"dark with a light link", darkWithLightLink}}) {
        // Set before the view and the dialog are created, so that both choose their colours under
        // it.
        QApplication::setPalette(palette);
        WelcomeView view([] {});
        const QColor window = view.palette().color(QPalette::Window);
        for (const auto* label : view.findChildren<QLabel*>())
            if (!label->text().isEmpty()) {
                // Asks each label for the role it really draws with, since labels may use
                // different ones.
                EXPECT_GE(contrast(label->palette().color(label->foregroundRole()), window), 4.5)
                    << name << ": " << label->text().toStdString();
            }
        EXPECT_GE(contrast(view.privacyButton()->palette().color(QPalette::ButtonText), window), 4.5) << name;

        // The credits' body and headings over the text field they are shown in.
        std::unique_ptr<QDialog> dialog(AboutPanel::makeDialog(nullptr));
        const auto* credits = dialog->findChild<QTextEdit*>();
        ASSERT_TRUE(credits);
        const QColor base = credits->palette().color(QPalette::Base);
        int runs = 0;
        // Walks each block and the runs of equal format within it, as body and headings carry
        // their own colours. The count goes up with every run.
        for (auto block = credits->document()->begin(); block != credits->document()->end(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment, ++runs)
                EXPECT_GE(contrast(fragment.fragment().charFormat().foreground().color(), base), 4.5)
                    << name << ": " << fragment.fragment().text().toStdString();
        // Guards against a loop that passes because the document was empty or nearly so.
        EXPECT_GT(runs, 10) << name;
    }
}

TEST_F(WelcomeWindow, AtALargeFontTheTextsWrapAndTheWindowGrowsToFitThem)
{
    const DesktopLook restore;
    // Set before the window exists, so its very first layout has to fit the larger texts.
    QApplication::setFont(largeFont());
    MainWindow& window = this->window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* view = window.findChild<WelcomeView*>();
    ASSERT_TRUE(view);
    // The width stays fixed at any font size; the extra lines may only add height.
    EXPECT_EQ(view->width(), WelcomeView::viewWidth);
    const auto* frame = window.centralWidget();
    // A lambda, because the view's place is measured again after the window has been resized.
    const auto shown = [&] { return QRect(view->mapTo(frame, QPoint(0, 0)), view->size()); };
    EXPECT_TRUE(frame->rect().contains(shown()));
    expectWholeTexts(*view, "as opened");

    // Made smaller than the texts need, the window keeps them whole.
    window.resize(300, 200);
    // The minimum comes from what the texts need, so a request for 300 by 200 ends at that
    // minimum.
    ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return window.size() == window.minimumSize(); }));
    // Layout requests may still be queued after the resize; delivering them now means that final
    // positions are measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(frame->rect().contains(shown()));
    expectWholeTexts(*view, "made small");
}

TEST_F(WelcomeWindow, WhenTheSystemFontGrowsTheOpenWindowGrowsWithIt)
{
    const DesktopLook restore;
    MainWindow& window = this->window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* view = window.findChild<WelcomeView*>();
    ASSERT_TRUE(view);
    // The height at the normal font, against which growth is judged below.
    const int before = view->height();

    QApplication::setFont(largeFont());
    const auto* frame = window.centralWidget();
    const auto fits = [&] { return frame->rect().contains(QRect(view->mapTo(frame, QPoint(0, 0)), view->size())); };
    // Waits for both conditions, because the view can grow before the window around it has caught
    // up.
    ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return view->height() > before && fits(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    expectWholeTexts(*view, "after the font grew");
}

TEST(WelcomeView, ThePrivacyLinkGoesToTheDesktop)
{
    Brevitor::Testing::RecordingDesktop desktop;
    WelcomeView view([] {});
    view.privacyButton()->click();
    ASSERT_EQ(desktop.opened().size(), 1u);
    EXPECT_EQ(desktop.opened().back(), WelcomeView::privacyPolicy());
}

TEST_F(WelcomeWindow, TheWelcomeShowsUntilAgreedThenTheSectionsInTheSameWindow)
{
    MainWindow& window = this->window();
    EXPECT_EQ(window.windowTitle(), "Glanceway");
    EXPECT_EQ(window.size(), QSize(720, 560));
    EXPECT_EQ(window.minimumSize(), QSize(680, 500));

    ASSERT_TRUE(window.showsWelcome());
    auto* welcome = window.findChild<WelcomeView*>();
    ASSERT_TRUE(welcome);
    // The sidebar belongs to the sections and doesn't exist until the user has agreed.
    EXPECT_FALSE(window.sidebar());
    welcome->continueButton()->click();
    EXPECT_EQ(settings->acceptedDisclosure(), 1);
    EXPECT_FALSE(window.showsWelcome());
    // The click came from a button inside the welcome, which therefore can't be deleted on the
    // spot. This delivers the deferred deletion, after which the view must be gone from the
    // window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window.findChild<WelcomeView*>());
    ASSERT_TRUE(window.sidebar());
    EXPECT_EQ(window.sidebar()->count(), 3);
    // The state still points at the window that showed the welcome, so agreeing changed its
    // content and opened no other.
    EXPECT_EQ(state->recordWindow, &window) << "not the same window";

    // Accepted before: no welcome at all.
    MainWindow second(*state, false);
    EXPECT_FALSE(second.findChild<WelcomeView*>());
    // Under the test host the welcome never shows.
    settings->setAcceptedDisclosure(0);
    MainWindow hosted(*state, true);
    EXPECT_FALSE(hosted.findChild<WelcomeView*>());
    EXPECT_TRUE(hosted.sidebar());
}

TEST(AboutPanel, CreditsAreStyledRunsOfPlainText)
{
    TemporaryFolder folder;
    // Writes the same file afresh on every call. The stream is a temporary and closes with its
    // statement, so the contents are complete when the returned path is read.
    const auto file = [&](const std::string& contents) {
        const auto path = folder / "credits.txt";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        return QString::fromStdString(path.string());
    };
    using Runs = QList<AboutPanel::CreditRun>;
    // A heading gets a blank line before it and loses its "## ". The line break at the end of the
    // text leaves an empty last line, which becomes the final "\n" run.
    EXPECT_EQ(AboutPanel::credits(file("Plain\n## Title\nMore\n")),
        (Runs{{"Plain\n", false}, {"\nTitle\n", true}, {"More\n", false}, {"\n", false}}));
    // Only "## " at the very start of a line makes a heading: "##x" lacks the space and " ## y"
    // begins with one.
    EXPECT_EQ(AboutPanel::credits(file("##x\n ## y")), (Runs{{"##x\n", false}, {" ## y\n", false}}));
    EXPECT_EQ(AboutPanel::credits(file("<b>not html</b>")), (Runs{{"<b>not html</b>\n", false}}));
    // A lone 0xE9 byte isn't valid UTF-8. Such a file gives no credits at all, the same as a
    // missing one.
    EXPECT_TRUE(AboutPanel::credits(file("caf\xe9\n")).isEmpty());
    EXPECT_TRUE(AboutPanel::credits(QString::fromStdString((folder / "missing.txt").string())).isEmpty());
    EXPECT_FALSE(AboutPanel::credits().isEmpty());

    QTextDocument document;
    AboutPanel::fill(document, AboutPanel::credits(file("<b>x</b>\n## Qt\n")));
    // The three runs "<b>x</b>\n", "\nQt\n" and "\n" one after another; the tags survive as text
    // because nothing is read as HTML.
    EXPECT_EQ(document.toPlainText(), "<b>x</b>\n\nQt\n\n");

    std::unique_ptr<QDialog> dialog(AboutPanel::makeDialog(nullptr));
    const auto texts = labelTexts(*dialog);
    EXPECT_TRUE(texts.contains("Glanceway"));
    EXPECT_TRUE(texts.contains(AboutPanel::versionText()));
    EXPECT_TRUE(AboutPanel::versionText().contains(" ("));
}

TEST_F(WelcomeWindow, ChoosingAboutTwiceRaisesTheOpenDialogAtTheTopOfTheCredits)
{
    make();
    // Agreed beforehand, so the window opens on the sections. The state has to exist first, and
    // window() then keeps it.
    settings->setAcceptedDisclosure(AppSettings::currentDisclosure);
    MainWindow& window = this->window();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    auto* menu = window.menuBar()->actions().first()->menu();
    ASSERT_TRUE(menu);
    QAction* about = nullptr;
    for (auto* action : menu->actions())
        if (action->text() == "About Glanceway") about = action;
    ASSERT_TRUE(about);
    // Goes through the menu with the mouse, as a user would, and waits for it to open and to close
    // again. A failed ASSERT in here leaves only the lambda, so the checks after each call still
    // run.
    const auto chooseAbout = [&] {
        QTest::mouseClick(
            window.menuBar(), Qt::LeftButton, {}, window.menuBar()->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return menu->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
        ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return !menu->isVisible(); }));
    };

    chooseAbout();
    ASSERT_EQ(aboutDialogs().size(), 1u);
    // Kept to show that the second choice brings back this very dialog and not a new one.
    auto* first = aboutDialogs().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    chooseAbout();
    ASSERT_EQ(aboutDialogs().size(), 1u);
    EXPECT_EQ(aboutDialogs().front(), first);

    const auto* credits = first->findChild<QTextEdit*>();
    ASSERT_TRUE(credits);
    const auto* bar = credits->verticalScrollBar();
    // With nothing to scroll, the bar would stand at 0 in any case and the next check would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0) << "the credits fit; nothing to scroll";
    EXPECT_EQ(bar->value(), 0);
    // A cursor left at the end of the inserted text could pull the view down to it.
    EXPECT_EQ(credits->textCursor().position(), 0);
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
    // The mark's measures scale with its size: 52 × 0.225 = 11.7 for the corner and 52 × 0.48 =
    // 24.96 for the symbol.
    EXPECT_DOUBLE_EQ(BrandMark::cornerRadius(52), 11.7);
    EXPECT_DOUBLE_EQ(BrandMark::symbolSize(52), 24.96);
    const auto mark = BrandMark::image(52);
    EXPECT_EQ(mark.size(), QSize(52, 52));
    EXPECT_EQ(mark.pixelColor(0, 0).alpha(), 0);      // a rounded corner
    EXPECT_GT(mark.pixelColor(26, 4).alpha(), 250);   // the tile
}

TEST(Screenshots, WelcomeAboutAndTheMark)
{
    for (const auto& [name, palette] : Brevitor::Testing::looks()) {
        WelcomeView view([] {});
        // Set on the view alone, so the application's palette stays as it is and needs no
        // restoring.
        view.setPalette(palette);
        view.setAutoFillBackground(true);
        view.adjustSize();
        EXPECT_TRUE(picture(view).save(screenshotPath(QStringLiteral("welcome-") + name)));
    }
    std::unique_ptr<QDialog> dialog(AboutPanel::makeDialog(nullptr));
    dialog->adjustSize();
    EXPECT_TRUE(picture(*dialog).save(screenshotPath(QStringLiteral("about"))));
    // The second argument draws the mark at twice the scale.
    for (const int size : {16, 52, 128})
        EXPECT_TRUE(BrandMark::image(size, 2).save(screenshotPath(QStringLiteral("mark-%1").arg(size))));
}

TEST_F(WelcomeWindow, ScreenshotsOfTheWelcomeWindowAtALargeFont)
{
    const DesktopLook restore;
    QApplication::setFont(largeFont());
    for (const auto& [name, palette] : Brevitor::Testing::looks()) {
        // Set for the whole application before the window is made. The new window replaces the one
        // from the pass before.
        QApplication::setPalette(palette);
        MainWindow& window = this->window();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(picture(window).save(screenshotPath(QStringLiteral("welcome-large-font-") + name)));
    }
}
