// The floating recording pill as a user meets it: placed on the pointer's screen, holding its
// top edge, both bars on a real controller, clicked with the mouse, read by accessibility tools.
#include "Brevitor/Record/NoticeCard.h"
#include "Brevitor/Record/RecordingBadge.h"
#include "BrevitorKit/Capture/CaptureError.h"
#include "RecordingPillFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <string>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;

// Drives a whole controller and its pill as the fixture builds them: state goes in through the
// probe, the model or the mouse, and comes out as panel geometry, widget texts, model values and
// accessibility answers. What is set before make() is there when the pill opens; what is set later
// has to reach it while it is up. The fake screens and their pointer decide where the panel lands,
// and time moves only when a test advances it. A second make() in a test replaces the controller,
// so references from the first must not be used after it.
TEST_F(RecordingPillTest, OnePanelFramelessOnTopThatNeverTakesTheFocus)
{
    auto& pills = make();
    // There is no panel until the first show, and so no top edge either.
    EXPECT_EQ(pills.panel(), nullptr);
    EXPECT_FALSE(pills.top());
    shown();
    QWidget* panel = pills.panel();
    ASSERT_NE(panel, nullptr);
    const auto flags = panel->windowFlags();
    for (const auto flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->width(), 400);

    // Hidden and shown again, moved away meanwhile: the same panel, back at the top centre.
    panel->hide();
    panel->move(30, 700);
    pills.show();
    EXPECT_EQ(pills.panel(), panel);
    EXPECT_TRUE(panel->isVisible());
    // The first screen's middle is at 960, and half the panel's width of 400 taken off gives 760.
    EXPECT_EQ(panel->pos(), QPoint(760, 38));
    // Showing a pill that is already up must not build a second panel.
    pills.show();
    EXPECT_EQ(pills.panel(), panel);
}

TEST_F(RecordingPillTest, PlacedOnThePointersScreenElseThePrimaryElseNotMoved)
{
    const std::vector<FakeScreens::Screen> two = screens->screens;
    // The expected places are the middle of the chosen screen less 200, and 6 below the top of its
    // available area. The second screen runs from 1920 to 3199, so its middle of 2560 gives 2360;
    // the one 800 wide gives 400 - 200 = 200. With no screens there is no place to give.
    const struct {
        const char* what;
        std::vector<FakeScreens::Screen> screens;
        QPoint pointer;
        std::optional<QPoint> place;
    } cases[] = {
        {"on the first screen", two, {500, 500}, QPoint(760, 38)},
        {"on the second screen", two, {2500, 10}, QPoint(2360, 6)},
        {"on the second screen's last pixel", two, {3199, 1023}, QPoint(2360, 6)},
        {"outside every screen", two, {-40, 5000}, QPoint(760, 38)},
        {"between screens of another layout", {{QRect(0, 0, 800, 600), QRect(0, 0, 800, 560)}, two[1]}, {900, 900},
            QPoint(200, 6)},
        {"no screen at all", {}, {500, 500}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto fake = std::make_shared<FakeScreens>(FakeScreens {c.screens, c.pointer});
        // The place is worked out without a controller or a panel, so odd layouts can be tried
        // cheaply. The height of 60 does not show in the results: only the width is needed to
        // centre the panel.
        EXPECT_EQ(RecordingPillController::placement(fake->seam(fake), QSize(400, 60)), c.place) << c.what;
    }

    // Shown, the panel goes there; with the screens gone (unplugged) it stays where it was.
    auto& pills = make();
    screens->pointer = {2500, 10};
    shown();
    EXPECT_EQ(pills.panel()->pos(), QPoint(2360, 6));
    EXPECT_EQ(pills.top(), 6);
    // With the list empty there is no place to move to, and the next show must leave the panel
    // where it is instead of sending it to 0, 0.
    screens->screens.clear();
    pills.show();
    EXPECT_EQ(pills.panel()->pos(), QPoint(2360, 6));
}

TEST_F(RecordingPillTest, TheTopEdgeStaysWhenCaptionsComeAndGoAndAfterADrag)
{
    probe.setPhase(Phase::recording);
    auto& pills = make();
    auto& pill = shown();
    QWidget* panel = pills.panel();
    const int barHeight = panel->height();
    // Waits for motions and layouts to end, then checks both the panel's real top and the one the
    // controller remembers. The two are kept apart, so either could drift while the other looks
    // right.
    const auto steady = [&](int top) {
        EXPECT_TRUE(settled());
        EXPECT_NEAR(panel->geometry().top(), top, 0.5);
        EXPECT_NEAR(*pills.top(), top, 0.5);
    };
    model.setShowsCaptions(true);
    steady(38);
    EXPECT_GT(panel->height(), barHeight) << "the pill grows downwards";
    model.setShowsCaptions(false);
    steady(38);
    EXPECT_EQ(panel->height(), barHeight);

    // Dragged by the bar's background: a new top edge that growing and shrinking keep.
    QWidget* bar = pill.controls();
    const QPoint grip(bar->width() / 2, bar->height() / 2);
    // A press on a child button would go to that button and start no drag, so the test stops if a
    // new bar layout puts one in the middle.
    ASSERT_EQ(bar->childAt(grip), nullptr) << "the grip is on a button";
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    // Built by hand so that the left button counts as held during the move. The event's own button
    // is none, as Qt has it for moves, and the global position goes along with the local one
    // because the bar itself moves under the pointer.
    QMouseEvent drag(QEvent::MouseMove, QPointF(grip + QPoint(-300, 200)),
        QPointF(bar->mapToGlobal(grip) + QPoint(-300, 200)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &drag);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(-300, 200));
    // The drag of -300, 200 takes the panel from 760, 38 to 460, 238.
    EXPECT_TRUE(handleEventsUntil([&] { return panel->pos() == QPoint(460, 238); }));
    EXPECT_EQ(pills.top(), 238);
    model.setShowsCaptions(true);
    // Captions and notice come together here and later go together, so the top edge has to hold
    // with both rows changing the height at once.
    probe.setNotice(Notice::noSound());
    steady(238);
    model.setShowsCaptions(false);
    probe.setNotice(std::nullopt);
    steady(238);
    // The next show puts it back at the top centre.
    pills.show();
    EXPECT_EQ(panel->pos(), QPoint(760, 38));
}

TEST_F(RecordingPillTest, TheReadyBarInEveryPhaseButRecordingAndPaused)
{
    make();
    auto& pill = shown();
    // Captions stay switched on through every phase, so whether the box is seen depends on the bar
    // alone.
    model.setShowsCaptions(true);
    const struct {
        Phase phase;
        bool recordingBar;
    } phases[] = {{Phase::choosing, false}, {Phase::ready, false}, {Phase::recording, true}, {Phase::paused, true},
        {Phase::finishing, false}, {Phase::done, false}};
    // One pill goes through all the phases, so each row also checks the change from the bar before
    // it.
    for (const auto& [phase, recordingBar] : phases) {
        probe.setPhase(phase);
        EXPECT_EQ(pill.controls()->isVisible(), recordingBar) << phaseName(phase);
        EXPECT_EQ(pill.ready()->isVisible(), !recordingBar) << phaseName(phase);
        EXPECT_EQ(pill.captions()->isVisible(), recordingBar) << "captions only with the recording bar";
    }
    // Paused: the badge says so and the pause button resumes.
    probe.setPhase(Phase::paused);
    EXPECT_EQ(pill.badge()->text(), "Paused");
    EXPECT_EQ(pill.pauseButton()->toolTip(), "Resume");
    // The symbol is checked along with the tooltip, since a button that changed only one of them
    // would tell the user two things.
    EXPECT_EQ(pill.pauseButton()->looks().symbol, "play.fill");
    probe.setPhase(Phase::recording);
    EXPECT_EQ(pill.pauseButton()->toolTip(), "Pause");
    EXPECT_EQ(pill.pauseButton()->looks().symbol, "pause.fill");
    // The badge counts recorded time twice a second.
    probe.setBanked(61);
    // The time of resuming is read from the clock before it is advanced. The badge adds what has
    // passed since then to the banked time: 61 + 1 = 62 seconds, shown as 1:02.
    probe.setResumedAt(ticks->clock()->monotonic());
    ticks->advance(1.0);
    EXPECT_EQ(pill.badge()->text(), "1:02");
}

TEST_F(RecordingPillTest, ClicksOnEveryButtonReachTheModelAndLeaveTheFocusAlone)
{
    // The window the user types in, active and focused.
    QWidget editor;
    // The layout and the field belong to the editor and go with it at the end of the test.
    auto* column = new QVBoxLayout(&editor);
    auto* field = new QLineEdit(&editor);
    column->addWidget(field);
    editor.move(100, 600);
    activate(editor);
    field->setFocus();
    // Without a field that really has the focus, the later checks that it kept it would say
    // nothing.
    ASSERT_TRUE(handleEventsUntil([&] { return field->hasFocus(); }));

    // Start must reach the model but record nothing, so the capture it asks for throws an error of
    // the kind a real one would.
    model.makeCapture = [](const auto&, const auto&) -> std::unique_ptr<BrevitorKit::RecordingCapture> {
        throw BrevitorKit::CaptureError(BrevitorKit::CaptureError::Code::other, "no capture in this test");
    };
    // Every phase is noted as it comes, because the failing capture may move the model on from
    // recording before the click returns.
    std::vector<Phase> phases;
    QObject::connect(&model, &RecordModel::phaseChanged, [&] { phases.push_back(model.phase()); });
    ready("Slides");
    auto& pills = make();
    auto& pill = shown();
    // Looks at the active window, the focused field and the panel, as a click could activate the
    // panel without the field noticing, or the other way round.
    const auto focusUnchanged = [&](const char* after) {
        // Qt's offscreen platform (the sanitizer pass) activates every window it is told of.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        EXPECT_EQ(QApplication::activeWindow(), &editor) << after;
        EXPECT_EQ(QApplication::focusWidget(), field) << after;
        EXPECT_FALSE(pills.panel()->isActiveWindow()) << after;
    };

    // The ready bar.
    QTest::mouseClick(pill.microphoneButton(), Qt::LeftButton);
    EXPECT_TRUE(model.includesMicrophone());
    EXPECT_EQ(pill.microphoneButton()->toolTip(), "Your microphone is included");
    QTest::mouseClick(pill.microphoneButton(), Qt::LeftButton);
    EXPECT_FALSE(model.includesMicrophone());
    focusUnchanged("the microphone");
    QTest::mouseClick(pill.readyOpenButton(), Qt::LeftButton);
    // Both open buttons share this count: one click here makes it 1, and the recording bar's makes
    // it 2 further down.
    EXPECT_EQ(opened, 1);
    QTest::mouseClick(pill.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(pills.panel()->isVisible());
    EXPECT_EQ(model.phase(), Phase::ready) << "Close leaves the model ready with its source";
    EXPECT_EQ(model.sourceName(), "Slides");
    EXPECT_TRUE(model.filter());
    // Close hid the panel, so it is shown again before the next button is clicked.
    pills.show();
    // Cleared so that the first entry is the phase that Start itself brought on.
    phases.clear();
    QTest::mouseClick(pill.startButton(), Qt::LeftButton);
    // Stops the test if no phase came, since there would be no front to read.
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), Phase::recording) << "Start began the recording";
    focusUnchanged("start");

    // The recording bar.
    probe.setPhase(Phase::recording);
    // The recording phase was set through the probe, because the capture behind Start throws and
    // leaves no recording to press these buttons on.
    QTest::mouseClick(pill.captionsButton(), Qt::LeftButton);
    EXPECT_TRUE(model.showsCaptions());
    EXPECT_EQ(pill.captionsButton()->toolTip(), "Hide live captions");
    QTest::mouseClick(pill.pauseButton(), Qt::LeftButton);
    EXPECT_EQ(model.phase(), Phase::paused);
    QTest::mouseClick(pill.pauseButton(), Qt::LeftButton);
    EXPECT_EQ(model.phase(), Phase::recording);
    QTest::mouseClick(pill.openButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 2);
    QTest::mouseClick(pill.stopButton(), Qt::LeftButton);
    // Only leaving both recording phases is asked for; which phase follows a stop without a
    // capture is left open.
    EXPECT_NE(model.phase(), Phase::recording);
    EXPECT_NE(model.phase(), Phase::paused);
    focusUnchanged("the recording bar");

    // The captions choice lasts into a new controller; the microphone's does not.
    model.setIncludesMicrophone(true);
    // The new model reads the same stored defaults as the first, like the next launch of the
    // application would. The microphone was switched on just before, so reading false shows that
    // it was not stored.
    RecordModel relaunched(defaults, RecordModel::Seams {sleep.clock(), sleep.sleeper(), keepAwake});
    EXPECT_TRUE(relaunched.showsCaptions());
    EXPECT_FALSE(relaunched.includesMicrophone());
    EXPECT_EQ(defaults.object(RecordModel::showsLiveCaptionsKey), QVariant(true));
}

TEST_F(RecordingPillTest, AccessibleLabelsValuesAndHelpTexts)
{
    make();
    auto& pill = shown();
    // Gives a button's name and value as a screen reader would get them, so the checks go through
    // Qt's accessibility layer and not the widget's own fields.
    const auto read = [&](QWidget* button) {
        auto* element = QAccessible::queryAccessibleInterface(button);
        EXPECT_NE(element, nullptr);
        return std::pair {element->text(QAccessible::Name), element->text(QAccessible::Value)};
    };
    // Empty off and on texts mark a plain button, and the loops below take that as the sign of
    // what can be toggled. Name and help are separate columns because the two open buttons share a
    // name but differ in their help.
    const struct {
        QAbstractButton* button;
        const char* name;
        const char* off;
        const char* on;
        const char* help;
    } buttons[] = {
        {pill.captionsButton(), "Live captions", "Off", "On", "Show live captions"},
        {pill.microphoneButton(), "Include your microphone", "Off", "On", "Include your microphone"},
        {pill.stopButton(), "Stop and summarize", "", "", "Stop and summarize"},
        {pill.openButton(), "Show Glanceway", "", "", "Show Glanceway"},
        {pill.readyOpenButton(), "Show Glanceway", "", "", "More options in Glanceway"},
        {pill.startButton(), "Start recording", "", "", "Start recording"},
        {pill.closeButton(), "Close", "", "", "Close"},
        {pill.pauseButton(), "Pause", "", "", "Pause"},
    };
    // Recording gives the pause button its Pause texts. The ready bar is hidden in this phase, yet
    // its buttons must still answer with their names and values.
    probe.setPhase(Phase::recording);
    for (const auto& b : buttons) {
        const auto [name, value] = read(b.button);
        EXPECT_EQ(name, b.name);
        EXPECT_EQ(value, b.off) << b.name;
        EXPECT_EQ(b.button->toolTip(), b.help) << b.name;
        auto* element = QAccessible::queryAccessibleInterface(b.button);
        EXPECT_EQ(element->role(), QAccessible::Button) << b.name;
        // The on text has a length only for the two toggles, so those have to be checkable and the
        // plain buttons must not be.
        EXPECT_EQ(element->state().checkable, std::string(b.on).size() > 0) << b.name;
        // Nothing on the pill may take the keyboard focus, and assistive tools must be told the
        // same.
        EXPECT_FALSE(element->state().focusable) << b.name;
    }
    model.setShowsCaptions(true);
    model.setIncludesMicrophone(true);
    for (const auto& b : buttons) {
        // The first character of an empty text is the closing null, so plain buttons are passed
        // over.
        if (!*b.on) continue;
        EXPECT_EQ(read(b.button).second, b.on) << b.name;
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(b.button)->state().checked) << b.name;
    }
    // The toggle's action flips the model as a click does.
    auto* captions = QAccessible::queryAccessibleInterface(pill.captionsButton());
    // The captions were switched on above, so one toggle has to leave them off.
    captions->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(model.showsCaptions());
    // The badge reads as one element.
    EXPECT_EQ(accessibleText(pill.badge(), QAccessible::Name), "0:00");
}

TEST_F(RecordingPillTest, CaptionsShowTheLastWordsHeardInAtMostThreeLines)
{
    probe.setPhase(Phase::recording);
    model.setShowsCaptions(true);
    make();
    auto& pill = shown();
    // Nothing has been heard yet, so the box that is already open shows its placeholder.
    EXPECT_TRUE(pill.showsPlaceholder());
    EXPECT_EQ(pill.captionText(), RecordingPill::placeholder);

    std::string huge;
    // The phrase has 47 characters, so the text ends at 2128 of them, or 100016: far more than
    // three lines, and long enough to make a slow layout show.
    while (huge.size() < 100000)
        huge += "and then the lecturer turned to the next slide ";
    // lines counts the rows the box shows, not the breaks in the words: four lines heard must come
    // out as one. cut says that an ellipsis has to end the text. The ill-formed row holds a
    // broken-off sequence, bytes UTF-8 never uses and an encoded surrogate, and must still give
    // one whole line.
    const struct {
        const char* what;
        std::string heard;
        int lines;
        bool cut;
    } cases[] = {
        {"a few words", "Welcome back, everyone.", 1, false},
        {"100,000 characters", huge, 3, true},
        {"one unbroken word", std::string(5000, 'x'), 3, true},
        {"ill-formed UTF-8", "caf\xc3 \xff\xfe na\xcc\x88ive \xed\xa0\x80 end", 1, false},
        {"line breaks", "first\nsecond\nthird\nfourth", 1, false},
    };
    for (const auto& c : cases) {
        probe.setLastHeard(c.heard);
        EXPECT_FALSE(pill.showsPlaceholder()) << c.what;
        const QString shown = pill.captionText();
        // The box's text carries a break wherever a row ends, so splitting it there counts the
        // rows.
        const auto lines = shown.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), c.lines) << c.what << ": " << shown.toStdString();
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut) << c.what;
        // A loose upper bound, twice the height of three lines plus 12 above and below. With a
        // line spacing of 17 it is 12 + 102 + 12 = 126, so it catches a box that grows with the
        // text without fixing the font.
        EXPECT_LE(pill.captions()->height(), 12 + 3 * QFontMetrics(pill.captions()->font()).lineSpacing() * 2 + 12)
            << c.what;
        // The word without a break is what could push the pill wider, as a layout would give it
        // its full length.
        EXPECT_EQ(pill.width(), 400) << c.what;
    }
    probe.setLastHeard("");
    // Going back to no words must bring the placeholder back, not leave the last caption or an
    // empty box.
    EXPECT_TRUE(pill.showsPlaceholder());
}

TEST_F(RecordingPillTest, TranslucentWithACompositorElseCutToItsOutline)
{
    auto& clear = make(true);
    shown();
    EXPECT_TRUE(clear.panel()->testAttribute(Qt::WA_TranslucentBackground));
    // An empty mask means that the window is not cut at all; with a compositor the corners are
    // see-through instead.
    EXPECT_TRUE(clear.panel()->mask().isEmpty());

    auto& cut = make(false);
    auto& pill = shown();
    const QRegion mask = cut.panel()->mask();
    // The checks below look for points missing from the mask, which an empty region would pass
    // without any cutting done.
    ASSERT_FALSE(mask.isEmpty());
    const QRect bar = pill.ready()->geometry();
    EXPECT_TRUE(mask.contains(bar.center()));
    EXPECT_FALSE(mask.contains(bar.topLeft())) << "the capsule's corner is cut away";
    EXPECT_FALSE(mask.contains(QPoint(2, 2))) << "the padding is cut away";
    // The outline follows the pill as it grows.
    probe.setPhase(Phase::recording);
    model.setShowsCaptions(true);
    // Worked out afresh on each round of the wait below, since the box moves down while its row
    // opens. The mask has to hold the box's middle once the motion is over, not only on its way.
    const auto captionsMiddle = [&] { return pill.captions()->mapTo(&pill, pill.captions()->rect().center()); };
    ASSERT_TRUE(handleEventsUntil([&] { return !pill.isMoving() && cut.panel()->mask().contains(captionsMiddle()); }));
}
