/*
 * Renders the recording widgets to pictures, a light and a dark one for each state, so that a
 * person can look at them; nothing here compares pixels. A test sets the state on the fixture's
 * model, directly or through the probe, then hands shoot() a builder that makes the widget over
 * that model. The model lives for the whole test, so what one shot sets stays for the next unless
 * it is overwritten. Motion and time are held by the test where a widget would otherwise change
 * between runs.
 */
#include "Brevitor/Record/Chip.h"
#include "Brevitor/Record/FinishingView.h"
#include "Brevitor/Record/NoticeCard.h"
#include "Brevitor/Record/QualityPicker.h"
#include "Brevitor/Record/RecordingBadge.h"
#include "Brevitor/Record/TabChooser.h"
#include "Brevitor/Screenshots.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "RecordWidgetsFixture.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <functional>
#include <string>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::SummaryStyle;

class RecordWidgetsScreenshots : public RecordWidgetsTest {
protected:
    // `content` in a window `width` wide with room around it, shown in each look and saved as
    // `name`-light and `name`-dark.
    void shoot(const QString& name, int width, const std::function<QWidget*(QWidget* window)>& content)
    {
        // The palette is applied before the window is built and, being declared first, is still in
        // place when the window is destroyed. The builder runs once per look, so it must return a
        // new widget each time: the layout gives it to the window, which deletes it at the end of
        // the pass.
        for (const auto& [look, palette] : looks()) {
            const PaletteForTest applied(palette);
            QWidget window;
            window.setAutoFillBackground(true);
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(24, 24, 24, 24);
            column->addWidget(content(&window));
            // Wrapped text makes the height depend on the width, so the height is asked for at the
            // final width. That width includes the margins: at 520 the content gets 520 - 24 - 24
            // = 472.
            const int height = window.hasHeightForWidth() ? window.heightForWidth(width) : window.sizeHint().height();
            window.resize(width, std::max(height, window.minimumSizeHint().height()));
            present(window);
            // EXPECT rather than ASSERT, so a picture that can't be saved doesn't stop the other
            // look or the rows after it.
            EXPECT_TRUE(saveScreenshot(window, name + QStringLiteral("-") + look)) << name.toStdString();
        }
    }
};

TEST_F(RecordWidgetsScreenshots, EachNoticeCard)
{
    // Protected video is listed twice with only the quality changed, so the two cards can be
    // compared for what the quality does to them.
    const struct {
        const char* name;
        Notice notice;
        BrevitorKit::CaptureQuality quality;
    } notices[] = {
        {"protected-video", Notice::protectedVideo(), BrevitorKit::CaptureQuality::standard},
        {"protected-video-sound-only", Notice::protectedVideo(), BrevitorKit::CaptureQuality::soundOnly},
        {"no-sound", Notice::noSound(), BrevitorKit::CaptureQuality::standard},
        {"stopped-by-system", Notice::stoppedBySystem("The stream ended."), BrevitorKit::CaptureQuality::standard},
        {"other-tab", Notice::otherTab("Lecture 4: Sorting"), BrevitorKit::CaptureQuality::standard},
        {"failed", Notice::failed("Couldn't start recording: the window is no longer there."),
            BrevitorKit::CaptureQuality::standard},
        {"content-blocked", Notice::contentBlocked(), BrevitorKit::CaptureQuality::standard},
        {"microphone-denied", Notice::microphoneDenied(), BrevitorKit::CaptureQuality::standard},
    };
    probe.setPhase(Phase::recording);
    for (const auto& row : notices) {
        // Set for every row, because the soundOnly of the second row would otherwise carry over to
        // the cards after it.
        model.setQuality(row.quality);
        shoot(QStringLiteral("notice-card-") + row.name, 520,
            [&](QWidget* window) { return new NoticeCard(row.notice, model, window); });
    }
}

TEST_F(RecordWidgetsScreenshots, TheBadgeRecordingAndPausedAndAChip)
{
    // With motion reduced the dot stays at full opacity, so the picture doesn't depend on the
    // moment it was taken.
    const ReduceMotionForTest still(true);
    for (const bool paused : {false, true}) {
        shoot(paused ? QStringLiteral("recording-badge-paused") : QStringLiteral("recording-badge-recording"), 200,
            [&](QWidget* window) {
                auto* holder = new QWidget(window);
                auto* row = new QHBoxLayout(holder);
                row->setContentsMargins(0, 0, 0, 0);
                // Equal stretches on both sides keep the badge at its own width in the middle;
                // alone in the column it could be stretched across the window.
                row->addStretch(1);
                row->addWidget(new RecordingBadge(paused, 3725.9, holder));
                row->addStretch(1);
                return holder;
            });
    }
    shoot(QStringLiteral("chip"), 240, [](QWidget* window) {
        auto* holder = new QWidget(window);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(new Chip(QStringLiteral("Only the video"), QStringLiteral("film"), holder));
        row->addStretch(1);
        return holder;
    });
}

TEST_F(RecordWidgetsScreenshots, TheQualityPickerInEachHintState)
{
    // The microphone and the format go through the model, while canWatch and isFile are
    // constructor arguments, so a row needs both routes to describe its state.
    const struct {
        const char* name;
        bool canWatch;
        bool isFile;
        bool microphone;
        SummaryStyle format;
    } states[] = {
        {"window-chapters", true, false, false, SummaryStyle::chapters},
        {"window-headphones", true, false, true, SummaryStyle::chapters},
        {"window-minutes-hint", true, false, false, SummaryStyle::meeting},
        {"sound-only-minutes-with-microphone", false, false, true, SummaryStyle::meeting},
        {"file", true, true, true, SummaryStyle::meeting},
    };
    for (const auto& state : states) {
        model.setIncludesMicrophone(state.microphone);
        model.setFormat(state.format);
        shoot(QStringLiteral("quality-picker-") + state.name, 460,
            [&](QWidget* window) { return new QualityPicker(model, state.canWatch, state.isFile, window); });
    }
}

TEST_F(RecordWidgetsScreenshots, BothFormsOfTheTabChooser)
{
    const auto browser = *BrevitorKit::BrowserTabs::browser("Google-chrome");
    // The second tab has an empty title, so the chooser is also drawn with a tab that has only its
    // address to go by.
    const std::vector<BrevitorKit::BrowserTab> tabs {
        {"7", "Lecture 4: Sorting", "https://example.org/7"}, {"9", "", "https://example.org/untitled"}};
    probe.setTabs(tabs);
    shoot(QStringLiteral("tab-chooser-any-tab"), 560,
        [&](QWidget* window) { return new TabChooser(model, browser, window); });
    // The three shots build on one another: the tabs stay listed and this choice is still set when
    // the last one is taken. The shot with no tab chosen therefore has to come first.
    model.setChosenTab(tabs[0]);
    shoot(QStringLiteral("tab-chooser-one-tab"), 560,
        [&](QWidget* window) { return new TabChooser(model, browser, window); });
    probe.setTabsNotAllowed(true);
    shoot(QStringLiteral("tab-chooser-not-allowed"), 560,
        [&](QWidget* window) { return new TabChooser(model, browser, window); });
}

TEST_F(RecordWidgetsScreenshots, TheFinishingViewOfEachKindOfRun)
{
    const ReduceMotionForTest still(true);
    const struct {
        const char* name;
        bool looks;
        bool file;
        FinishingStage stage;
        std::int64_t moments;
    } runs[] = {
        {"recording", false, false, FinishingStage::listening, 0},
        {"recording-looking", true, false, FinishingStage::looking, 12},
        {"media-file", true, true, FinishingStage::listening, 0},
        {"writing", true, false, FinishingStage::writing, 1},
    };
    for (const auto& run : runs) {
        // The null matters for the last run, which follows the media file and would otherwise
        // still have it. The moments are written each time for the same reason: the 0 of the third
        // run replaces the 12 of the second.
        probe.setFile(run.file ? std::optional<RecordModel::File>({"/media/talk.mkv", {"talk.mkv", 600, true, true}})
                               : std::nullopt);
        probe.setFileProgress(0.4);
        probe.setPhase(Phase::finishing);
        probe.startFinishing(run.looks);
        probe.setMomentsToDescribe(run.moments);
        probe.setFinishingStage(run.stage);
        // Time is stepped by hand after finishing has started and before the view is built, so no
        // real waiting is involved.
        ticks->advance(75);
        shoot(QStringLiteral("finishing-") + run.name, 560,
            [&](QWidget* window) { return new FinishingView(model, ManualTicks::viewClock(ticks), window); });
    }
}
