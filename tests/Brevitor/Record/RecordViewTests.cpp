// The record view as a user meets it, over a real recording controller in each phase: its
// layouts, keys and buttons, the file importer, drops of files, the notices and the preview.
#include "RecordViewFixture.h"
#include "RecordWidgetsFixture.h"

#include "Brevitor/Record/FinishingView.h"
#include "Brevitor/Record/NoticeCard.h"
#include "Brevitor/Record/PickerDialog.h"
#include "Brevitor/Record/PickerService.h"
#include "Brevitor/Record/QualityPicker.h"
#include "Brevitor/Record/RecordResultView.h"
#include "Brevitor/Record/RecordingBadge.h"
#include "Brevitor/Record/RevealRow.h"
#include "Brevitor/Record/TabChooser.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>

#include <filesystem>
#include <fstream>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using Fixture = BrevitorKit::Testing::MediaFixtures::Fixture;

namespace {

// The path goes through `std::string`, which Qt reads as UTF-8.
QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

TEST_F(RecordViewTest, EachPhaseHasItsLayoutAndOnlySomeTakeFiles)
{
    // A phase, the phase whose layout it is expected to share, and whether files may be dropped.
    // Paused is the one row where the first two differ: it keeps the recording layout.
    const std::vector<std::tuple<Phase, Phase, bool>> cases = {
        {Phase::choosing, Phase::choosing, true},
        {Phase::ready, Phase::ready, true},
        {Phase::recording, Phase::recording, false},
        {Phase::paused, Phase::recording, false},
        {Phase::finishing, Phase::finishing, false},
        {Phase::done, Phase::done, true},
    };
    for (const auto& [phase, layout, accepts] : cases) {
        SCOPED_TRACE(int(phase));
        probe->setPhase(phase);
        EXPECT_EQ(view->currentLayout(), view->layoutFor(layout));
        EXPECT_EQ(view->acceptsFiles(), accepts);
    }
    EXPECT_EQ(view->layoutFor(Phase::recording), view->layoutFor(Phase::paused));
    EXPECT_EQ(view->layoutFor(Phase::finishing), view->finishingView());
    EXPECT_EQ(view->layoutFor(Phase::done), view->resultView());
    // A change of layout fades in, and settles.
    EXPECT_TRUE(view->isFading());
    // No events have been handled since the last change of phase, which is why the fade was still
    // running just above.
    ASSERT_TRUE(handleEventsUntil([&] { return !view->isFading(); }));
    // A finished fade must leave no graphics effect on the layout.
    EXPECT_EQ(view->currentLayout()->graphicsEffect(), nullptr);
}

// The choice belongs to the record view and not to one result, so it has to survive a start-over
// and a second set of results.
TEST_F(RecordViewTest, TheChosenResultTabIsKeptAcrossRecordings)
{
    EXPECT_EQ(view->resultTab(), ResultTab::summary);
    Transcript heard;
    heard.segments = {{0, 2, "Hello there.", std::nullopt}};
    heard.duration = 2;
    probe->setTranscript(heard);
    probe->setSummary("In short: a greeting.");
    probe->setPhase(Phase::done);
    view->show();
    const auto buttons = view->resultView()->pickerButtons();
    // With a summary and a transcript there are two tabs; button 1 is the transcript.
    ASSERT_GE(buttons.size(), 2u);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(view->resultTab(), ResultTab::heard);

    model->startOver();
    EXPECT_EQ(view->currentLayout(), view->layoutFor(Phase::choosing));
    probe->setTranscript(heard);
    probe->setSummary("In short: another greeting.");
    probe->setPhase(Phase::done);
    // `resultTab` is the kept choice and `shownTab` the page on display. The two could differ
    // after a fallback, so both are checked.
    EXPECT_EQ(view->resultTab(), ResultTab::heard);
    EXPECT_EQ(view->resultView()->shownTab(), ResultTab::heard);
}

TEST_F(RecordViewTest, ChoosingOpensThePickerWithReturnOrTheButtonAndTheImporterWithCtrlO)
{
    // The window must be active for the Return and Ctrl+O shortcuts below to arrive.
    activate();
    EXPECT_EQ(view->chooseButton()->text(), "Choose a Window or Screen");
    EXPECT_EQ(symbolOf(view->chooseButton()), "macwindow.on.rectangle");
    EXPECT_EQ(view->fileLink()->text(), "or summarize a video or audio file…");
    const auto labels = view->currentLayout()->findChildren<QLabel*>();
    const auto shows = [&](const QString& text) {
        return std::ranges::any_of(labels, [&](QLabel* label) { return label->text() == text; });
    };
    EXPECT_TRUE(shows("Summarize what you're watching"));
    EXPECT_TRUE(shows("Pick a window or your screen. Glanceway listens and watches until you stop."));

    // Return goes to the view as a whole, with no button focused by the test. The fake picker
    // counts how often it was presented, so the key and the click must each add one.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(picker->presented, 1);
    QTest::mouseClick(view->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(picker->presented, 2);

    QTest::keyClick(view.get(), Qt::Key_O, Qt::ControlModifier);
    // The fixture's importer just stores the answer function, so the pick stays open until the
    // test calls it.
    EXPECT_EQ(importerShown, 1);
    EXPECT_TRUE(view->isPickingFile());
    // Only one importer at a time.
    QTest::mouseClick(view->fileLink(), Qt::LeftButton);
    EXPECT_EQ(importerShown, 1);
    // A cancelled pick changes nothing.
    pendingImport(std::nullopt);
    // An empty answer means the user cancelled. It must still end the pick, or no importer could
    // be opened after it.
    EXPECT_FALSE(view->isPickingFile());
    EXPECT_EQ(model->phase(), Phase::choosing);
    EXPECT_FALSE(model->notice());

    // A movie whose extension is not a media one can be picked, and is opened.
    QTest::mouseClick(view->fileLink(), Qt::LeftButton);
    ASSERT_EQ(importerShown, 2);
    // The same file is refused when it is dropped, because a drop goes by the extension. A file
    // picked by hand is tried whatever it is called.
    const auto movie = media(Fixture::matroska);
    pendingImport(movie);
    // Opening a file takes some turns of the event loop, so the test waits for it.
    ASSERT_TRUE(handleEventsUntil([&] { return model->file().has_value(); }));
    EXPECT_EQ(model->file()->url, movie);
    EXPECT_EQ(model->phase(), Phase::ready);
}

TEST_F(RecordViewTest, AnImportedFileThatIsNotMediaShowsTheFailedNotice)
{
    const auto text = folder / "notes.txt";
    std::ofstream(text) << "not a movie";
    // Has to come before the answer, because opening the importer is what stores the function
    // called on the next line.
    view->pickFile();
    pendingImport(text);
    ASSERT_TRUE(handleEventsUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(model->phase(), Phase::choosing);
    ASSERT_NE(view->noticeBanner(), nullptr);
    // Asks whether the banner would be visible if the view were. The window isn't shown in this
    // test, so `isVisible` would be false in any case.
    EXPECT_TRUE(view->noticeBanner()->isVisibleTo(view.get()));
    EXPECT_EQ(view->noticeBanner()->accessibleName(), QString::fromStdString(model->notice()->text()));
}

TEST_F(RecordViewTest, ReadyForAWindowShowsItsChipAndARedStartThatReturnPresses)
{
    // The snapshot is left unanswered, so this also shows that a recording can be started before
    // the preview has arrived.
    readyWithWindow();
    activate();
    EXPECT_EQ(readyChipTexts(), QStringList {"macwindow A window"});
    EXPECT_EQ(view->startButton()->text(), "Start");
    EXPECT_EQ(symbolOf(view->startButton()), "record.circle");
    // Start has as much red in its tint as Stop, and the next check makes sure that it isn't the
    // accent colour used for summarizing a file.
    EXPECT_EQ(view->startButton()->property("tint").value<QColor>().red(),
        view->stopButton()->property("tint").value<QColor>().red());
    EXPECT_NE(view->startButton()->property("tint").value<QColor>(), view->palette().color(QPalette::Highlight));
    EXPECT_TRUE(view->readyQuality()->canWatch());
    EXPECT_FALSE(view->readyQuality()->isFile());
    EXPECT_EQ(view->tabChooser(), nullptr) << "only a browser window has tabs to choose";

    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_EQ(view->currentLayout(), view->layoutFor(Phase::recording));
}

TEST_F(RecordViewTest, ReadyForAFileShowsItsNameAndDurationAndSummarizeInTheAccent)
{
    struct Case {
        MediaSource source;
        QStringList chips;
        QString symbol;
    };
    // 3725 seconds read 1:02:05, and 59.9 seconds read 0:59 because the fraction is cut off and
    // not rounded. The third value says whether there is video, which decides between the film and
    // the waveform symbol.
    const std::vector<Case> cases = {
        {{"Talk.m4a", 3725, false, true}, {"waveform Talk.m4a", "clock 1:02:05"}, "waveform"},
        {{"Clip.mp4", 59.9, true, true}, {"film Clip.mp4", "clock 0:59"}, "film"},
    };
    for (const auto& [source, chips, symbol] : cases) {
        SCOPED_TRACE(source.name);
        // In the second case the phase is already `ready`, so the chips and the button have to
        // follow the change of file by itself.
        probe->setFile(RecordModel::File {folder / source.name, source});
        probe->setSourceName(source.name);
        probe->setPhase(Phase::ready);
        EXPECT_EQ(readyChipTexts(), chips);
        EXPECT_EQ(view->startButton()->text(), "Summarize");
        EXPECT_EQ(symbolOf(view->startButton()), "sparkles");
        EXPECT_EQ(view->startButton()->property("tint").value<QColor>(), view->palette().color(QPalette::Highlight));
        // A file without video offers nothing to watch, so the quality choice must not either.
        EXPECT_EQ(view->readyQuality()->canWatch(), source.hasVideo);
        EXPECT_TRUE(view->readyQuality()->isFile());
    }
    // A browser's tabs are never chosen for a file.
    probe->setBrowser(BrowserTabs::browser(std::optional<std::string_view>("Google-chrome")));
    // Checks that the browser was recognized; without one, a missing tab chooser would prove
    // nothing.
    ASSERT_TRUE(model->browser());
    EXPECT_EQ(view->tabChooser(), nullptr);
}

TEST_F(RecordViewTest, ChangeReopensThePickerForAWindowAndTheImporterForAFile)
{
    readyWithWindow(120);
    view->show();
    QTest::mouseClick(view->changeButton(), Qt::LeftButton);
    // The first presentation was the pick in `readyWithWindow`, so Change makes it two.
    EXPECT_EQ(picker->presented, 2);
    EXPECT_EQ(importerShown, 0);

    // The file now takes the place of the window as the source, and the same button must lead to
    // the importer. The picker's count stays at two.
    readyWithFile(media(Fixture::toneWAV));
    QTest::mouseClick(view->changeButton(), Qt::LeftButton);
    EXPECT_EQ(importerShown, 1);
    EXPECT_EQ(picker->presented, 2);
}

TEST_F(RecordViewTest, ABrowserWindowShowsTheTabChooser)
{
    // The name given with the window is what identifies the browser; it is the one the file test
    // above passes to `BrowserTabs::browser`. A window picked without it shows no chooser.
    pickAndWait(pickOf(ContentFilter::Style::window, "Google-chrome"));
    ASSERT_TRUE(model->browser());
    ASSERT_NE(view->tabChooser(), nullptr);
    EXPECT_EQ(view->tabChooser()->browser(), *model->browser());
}

TEST_F(RecordViewTest, SpacePausesAndResumesWithStopFocusedAndTheRecordingGoesOn)
{
    recordingWithWindow();
    activate();
    // Qt lets Space press the focused button, which here would end the recording. Focusing Stop
    // makes this the hardest case: the view has to take the key before the button does.
    view->stopButton()->setFocus();
    ASSERT_TRUE(view->stopButton()->hasFocus());
    EXPECT_EQ(view->pauseButton()->text(), "Pause");
    EXPECT_EQ(symbolOf(view->pauseButton()), "pause.fill");

    QTest::keyClick(view->stopButton(), Qt::Key_Space);
    EXPECT_EQ(model->phase(), Phase::paused);
    // The capture itself must be paused, not just the phase and the labels.
    EXPECT_TRUE(script->paused);
    EXPECT_EQ(view->pauseButton()->text(), "Resume");
    EXPECT_EQ(symbolOf(view->pauseButton()), "play.fill");
    EXPECT_TRUE(view->badge()->paused());
    EXPECT_EQ(view->badge()->text(), "Paused");

    QTest::keyClick(view->stopButton(), Qt::Key_Space);
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_FALSE(script->paused);
    EXPECT_FALSE(view->badge()->paused());
    EXPECT_EQ(script->stops, 0) << "the focused Stop was never pressed";

    // The badge follows the recorded time twice a second.
    ticks->advance(2.5);
    // Time moves only as the test steps it, so the badge can be compared exactly with the model at
    // the same clock reading. After 2.5 seconds, an update every half second leaves it at 2.0 or
    // more.
    EXPECT_EQ(view->badge()->elapsed(), model->elapsed(sleep.clock()->monotonic()));
    EXPECT_GE(view->badge()->elapsed(), 2.0);
}

TEST_F(RecordViewTest, ReturnStopsARecording)
{
    recordingWithWindow();
    activate();
    // Pause has the focus, yet Return must stop the recording and not press Pause.
    view->pauseButton()->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_EQ(view->currentLayout(), view->finishingView());
}

TEST_F(RecordViewTest, SpaceKeepsItsUsualMeaningOutsideARecording)
{
    activate();
    // Outside a recording the view must leave Space to the focused control. The setting is
    // compared with its earlier value, so the test doesn't depend on the default.
    auto* microphone = view->currentLayout()->findChild<QualityPicker*>()->microphone();
    microphone->setFocus();
    ASSERT_TRUE(microphone->hasFocus());
    const bool before = model->includesMicrophone();
    QTest::keyClick(microphone, Qt::Key_Space);
    EXPECT_NE(model->includesMicrophone(), before);
    EXPECT_EQ(model->phase(), Phase::choosing);
}

TEST_F(RecordViewTest, TheOnlyTheVideoOverlayShowsWhileCroppedAtStandardQualityAndUseEverythingEndsIt)
{
    recordingWithWindow();
    view->show();
    EXPECT_EQ(view->caption()->text(), "Listening and watching…");
    EXPECT_FALSE(view->videoOverlay()->isVisibleTo(view.get()));
    // Sends the event as the capture would and waits until the model has taken it in. The area is
    // given in fractions of the picture, here its middle half.
    deliver({CaptureEvent::VideoArea {Rect {0.25, 0.25, 0.5, 0.5}}}, [&] { return model->videoArea().has_value(); });
    EXPECT_TRUE(view->videoOverlay()->isVisibleTo(view.get()));

    QTest::mouseClick(view->useEverythingButton(), Qt::LeftButton);
    EXPECT_FALSE(model->videoArea());
    // The capture has to be told as well; clearing the area in the model alone would leave the
    // recording cropped.
    EXPECT_FALSE(script->usesVideoArea);
    EXPECT_FALSE(view->videoOverlay()->isVisibleTo(view.get()));

    // With sound only, never, even with an area.
    model->setQuality(CaptureQuality::soundOnly);
    // The area was cleared by the click above, so one is set directly to show that it is the
    // quality that hides the overlay.
    probe->setVideoArea(Rect {0, 0, 0.5, 0.5});
    EXPECT_EQ(view->caption()->text(), "Listening…");
    EXPECT_FALSE(view->videoOverlay()->isVisibleTo(view.get()));
}

TEST_F(RecordViewTest, DroppedFilesOpenTheFirstMediaFileAmongLocalFilesOnly)
{
    const auto movie = media(Fixture::video);
    // Both copies hold the same movie, so what differs is the name: "CLIP.MP4" is taken, and
    // "clip" without an extension is refused.
    const auto upper = folder / "CLIP.MP4";
    std::filesystem::copy_file(movie, upper);
    const auto text = folder / "notes.txt";
    std::ofstream(text) << "words";
    const auto bare = folder / "clip";
    std::filesystem::copy_file(movie, bare);
    // A real directory, which the extension alone would let through.
    const auto directory = folder / "folder.mp4";
    std::filesystem::create_directory(directory);
    QList<QUrl> many;
    for (int at = 0; at < 2000; ++at)
        many << fileURL(text);
    // 2002 URLs, of which the last is the one that can be opened. The web address before it has a
    // media extension but is not a local file, so it must be passed over.
    many << QUrl("https://example.com/clip.mp4") << fileURL(movie);

    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<std::filesystem::path> opened;
    };
    const std::vector<Case> cases = {
        {"a plain-text file", {fileURL(text)}, std::nullopt},
        {"an extension in capitals", {fileURL(upper)}, upper},
        {"text, then a movie", {fileURL(text), fileURL(movie)}, movie},
        {"a web address ending in .mp4", {QUrl("https://example.com/clip.mp4")}, std::nullopt},
        {"a file without an extension", {fileURL(bare)}, std::nullopt},
        {"a folder named like a movie", {fileURL(directory)}, std::nullopt},
        {"a movie whose extension is not a media one", {fileURL(media(Fixture::matroska))}, std::nullopt},
        {"thousands, with a movie last", many, movie},
    };
    for (const auto& [name, urls, opened] : cases) {
        SCOPED_TRACE(name);
        // A case that opened a file leaves the model ready with it, so each one begins from
        // `choosing`.
        model->startOver();
        ASSERT_EQ(model->phase(), Phase::choosing);
        const bool taken = drag(urls);
        EXPECT_FALSE(view->isDropTarget());
        EXPECT_EQ(taken, opened.has_value());
        if (!opened) {
            // Opening would happen later, on the event loop, so a refused drop gets a moment in
            // which a wrongly opened file could turn up.
            handleEventsFor(20);
            EXPECT_FALSE(model->file());
            continue;
        }
        ASSERT_TRUE(handleEventsUntil([&] { return model->file().has_value(); }));
        EXPECT_EQ(model->file()->url, *opened);
    }
}

TEST_F(RecordViewTest, TheHighlightShowsForAnyFileDragWhileFilesAreTakenAndNeverWhileRecording)
{
    view->show();
    const auto text = folder / "notes.txt";
    std::ofstream(text) << "words";
    // Any file drag while files are taken, even one that would then be refused.
    EXPECT_TRUE(drag({fileURL(text)}, false));
    // The flag and the painting are checked separately: `highlightDrawn` looks at a pixel of the
    // grabbed view.
    EXPECT_TRUE(view->isDropTarget());
    EXPECT_TRUE(highlightDrawn());
    leave();
    EXPECT_FALSE(view->isDropTarget());
    EXPECT_FALSE(highlightDrawn());
    // A web address is no file.
    EXPECT_FALSE(drag({QUrl("https://example.com/clip.mp4")}, false));
    EXPECT_FALSE(view->isDropTarget());

    recordingWithWindow();
    EXPECT_FALSE(drag({fileURL(media(Fixture::video))}, false)) << "the hovering drag is refused";
    EXPECT_FALSE(highlightDrawn());
    leave();
    // The drop must be refused too, not just the hover, and it must leave both the recording and
    // the source as they were.
    EXPECT_FALSE(drag({fileURL(media(Fixture::video))}));
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_FALSE(model->file());
}

TEST_F(RecordViewTest, NoticesShowAsTheBannerBeforeARecordingAndAsTheCardDuringOne)
{
    probe->setPhase(Phase::ready);
    probe->setNotice(Notice::microphoneDenied());
    // The pointer is kept through the next changes, because one banner is reused: its text and
    // buttons change, and it hides when the notice goes.
    auto* banner = view->noticeBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisibleTo(view.get()));
    EXPECT_EQ(banner->accessibleName(), QString::fromStdString(Notice::microphoneDenied().text()));
    // The system settings it would open don't exist here.
    for (auto* button : banner->findChildren<QPushButton*>())
        EXPECT_NE(button->text(), "Open Privacy Settings");
    probe->setNotice(Notice::failed("Couldn't start."));
    EXPECT_EQ(banner->accessibleName(), "Couldn't start.");
    EXPECT_TRUE(banner->findChildren<QPushButton*>().isEmpty());
    probe->setNotice(std::nullopt);
    EXPECT_FALSE(banner->isVisibleTo(view.get()));

    // Paused belongs to the recording layout, so notices move from the banner to the card. The
    // card doesn't exist until there is a notice, whereas the banner is merely hidden.
    probe->setPhase(Phase::paused);
    EXPECT_EQ(view->noticeBanner(), nullptr);
    EXPECT_EQ(view->noticeCard(), nullptr);
    probe->setNotice(Notice::protectedVideo());
    ASSERT_NE(view->noticeCard(), nullptr);
    EXPECT_EQ(view->noticeCard()->notice(), Notice::protectedVideo());
    EXPECT_LE(view->noticeCard()->maximumWidth(), 460);
    probe->setNotice(std::nullopt);
    EXPECT_EQ(view->noticeCard(), nullptr);
}

TEST_F(RecordViewTest, TheCardComesAndGoesWithAFadeAndAScaleUnlessMotionIsReduced)
{
    probe->setPhase(Phase::recording);
    view->show();
    // The window has to be on screen before the notice comes, so that its arrival is animated.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    probe->setNotice(Notice::noSound());
    RevealRow* row = view->noticeRow();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isMoving());
    // At the start the row takes no height and the card is drawn at 95 percent of its size.
    EXPECT_EQ(row->openness(), 0);
    EXPECT_TRUE(row->isFading());
    EXPECT_NEAR(row->fadeScale(), 0.95, 1e-9);
    // The animation is moved by hand to its middle and then to its end, so the checks don't depend
    // on real time.
    row->motion()->setCurrentTime(row->motion()->duration() / 2);
    EXPECT_GT(row->fadeScale(), 0.95);
    EXPECT_LT(row->fadeScale(), 1);
    row->motion()->setCurrentTime(row->motion()->duration());
    EXPECT_EQ(row->openness(), 1);
    EXPECT_TRUE(view->noticeCard()->isVisibleTo(view.get()));

    // Going, the card stays until its motion has ended, then it is gone.
    probe->setNotice(std::nullopt);
    // The view gives up the card as soon as the notice is cleared, while the row that held it is
    // still closing.
    EXPECT_EQ(view->noticeCard(), nullptr);
    ASSERT_TRUE(row->isMoving());
    // A guarded pointer, which turns null when the row is deleted; a plain one couldn't show that.
    const QPointer<RevealRow> leaving(row);
    row->motion()->setCurrentTime(row->motion()->duration());
    ASSERT_TRUE(handleEventsUntil([&] {
        // A deletion put off with `deleteLater` may wait for control to return to an outer event
        // loop, so these events are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return leaving.isNull();
    }));

    // With motion reduced, the row is fully open as soon as the notice is set and gone as soon as
    // it is cleared, with no events handled in between. The setting holds until the end of the
    // test.
    ReduceMotionForTest still(true);
    probe->setNotice(Notice::noSound());
    ASSERT_NE(view->noticeRow(), nullptr);
    EXPECT_FALSE(view->noticeRow()->isMoving());
    EXPECT_EQ(view->noticeRow()->openness(), 1);
    probe->setNotice(std::nullopt);
    EXPECT_EQ(view->noticeRow(), nullptr);
    EXPECT_TRUE(view->findChildren<NoticeCard*>().isEmpty());
}

TEST_F(RecordViewTest, APickerThatCannotListShowsTheFailedNotice)
{
    // Puts the real picker service in place of the fixture's fake and has it list from another
    // display, so that listing the windows fails.
    const auto service = std::make_shared<PickerService>();
    service->prepare = [](PickerDialog& dialog) {
        dialog.lister = [](const PickerDialog::Configuration& configuration) {
            return ContentSharingPicker::offer(configuration, ":4711");
        };
    };
    ContentSharingPicker::setShared(service);
    view->show();
    QTest::mouseClick(view->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(handleEventsUntil([&] { return model->notice().has_value(); }));
    EXPECT_TRUE(QString::fromStdString(model->notice()->text()).startsWith("Couldn't open the picker: "));
    // One failure must be reported once, with the error's domain and code beside the kind of
    // problem.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], (std::pair<std::string, std::string> {"picker_failed", "Brevitor.PickerError 2"}));
    EXPECT_TRUE(view->noticeBanner()->isVisibleTo(view.get()));
    // The picker is shared beyond this view, so the fixture's own is put back.
    ContentSharingPicker::setShared(picker);
}

TEST_F(RecordViewTest, ThePreviewShowsAWhiteSpinnerUntilThePictureWhichItDrawsWithoutACopy)
{
    readyWithWindow();
    auto* box = view->readyPreview();
    EXPECT_FALSE(box->property("hasPicture").toBool());
    // The box is expected to be 260 pixels high even while it has no picture.
    EXPECT_EQ(box->height(), 240 + 4 + 16);
    snapshots->answer(0, [] { return std::optional(Image::filled(320, 200, 10, 200, 30)); });
    ASSERT_TRUE(handleEventsUntil([&] { return model->preview().has_value(); }));
    EXPECT_TRUE(box->property("hasPicture").toBool());
    const QImage image = RecordView::imageOf(*model->preview());
    // The same address means that the image borrows the model's bytes. Such an image may be used
    // only while the preview it came from exists.
    EXPECT_EQ(image.constBits(), model->preview()->row(0));
    // The mask drops the alpha byte. 0x1ec80a is red 30, green 200 and blue 10, so the fill above
    // was given in the order blue, green, red.
    EXPECT_EQ(image.pixel(5, 5) & 0xffffff, 0x1ec80au);
}

TEST_F(RecordViewTest, MainButtonsAndChipsHaveAccessibleNames)
{
    EXPECT_EQ(accessibleName(view->chooseButton()), "Choose a Window or Screen");
    EXPECT_EQ(accessibleName(view->fileLink()), "or summarize a video or audio file…");
    readyWithWindow();
    EXPECT_EQ(accessibleName(view->startButton()), "Start");
    EXPECT_EQ(accessibleName(view->changeButton()), "Change");
    EXPECT_EQ(readyChipTexts(), QStringList {"macwindow A window"});
    // Looks at direct children alone, so that the inner widgets of a chip are not taken for chips;
    // the cast skips whatever else lies in the row.
    for (auto* widget : view->readyChips()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* chip = dynamic_cast<Chip*>(widget)) {
            EXPECT_EQ(accessibleName(chip), chip->text());
        }
    // Starting switches to the recording layout. "Use everything" is hidden there, as no video
    // area is set, but its name can still be read.
    model->start();
    EXPECT_EQ(accessibleName(view->pauseButton()), "Pause");
    EXPECT_EQ(accessibleName(view->stopButton()), "Stop");
    EXPECT_EQ(accessibleName(view->useEverythingButton()), "Use everything");
}

} // namespace
