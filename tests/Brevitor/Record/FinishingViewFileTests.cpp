// The finishing screen while a real media file is read: a tone made at test time, decoded by
// FFmpeg through the controller's own reading, with the screen's first row and its bar taken
// down at every change the reading makes.
#include "Brevitor/Controller/FileFixture.h"
#include "Brevitor/Record/FinishingView.h"
#include "Brevitor/Record/ManualTicks.h"
#include "Brevitor/Record/RevealRow.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <string>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;

namespace {

struct Seen {
    std::string title;
    StepRow::State state;
    bool bar;
    int value;
};

class FinishingViewFileTest : public FileTest { };

TEST_F(FinishingViewFileTest, ASoundFilesRowShowsItsReadingUntilListeningIsDone)
{
    // A transcript, so that finishing goes on to the summary.
    transcribes("The tone goes on.");
    const auto file = media(BrevitorKit::Testing::MediaFixtures::Fixture::longTone);
    opens(file);
    ASSERT_TRUE(model->file());
    const auto ticks = std::make_shared<ManualTicks>(sleep.clock());
    FinishingView view(*model, ManualTicks::viewClock(ticks));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    std::vector<Seen> seen;
    const auto note = [&] {
        const StepRow& first = *view.rows().front();
        seen.push_back(
            {first.titleLabel()->text().toStdString(), first.state(), first.barRow()->isShown(), first.bar()->value()});
    };
    // Connected after the view's own, so each note sees the view as it has just redrawn.
    QObject::connect(model.get(), &RecordModel::fileProgressChanged, &view, note);
    QObject::connect(model.get(), &RecordModel::finishingStageChanged, &view, note);
    readsToEnd(model->file()->url, model->file()->source);

    ASSERT_FALSE(seen.empty());
    int last = -1;
    bool listened = false;
    for (const auto& row : seen) {
        if (row.state != StepRow::State::current) continue;
        EXPECT_EQ(row.title, "Listening");
        EXPECT_TRUE(row.bar) << "a file's listening row has its bar";
        EXPECT_GE(row.value, last) << "the bar only moves on";
        last = row.value;
        listened = true;
    }
    EXPECT_TRUE(listened);
    EXPECT_EQ(seen.back().title, "Transcript ready");
    EXPECT_EQ(seen.back().state, StepRow::State::done);
    EXPECT_FALSE(seen.back().bar) << "the bar goes once listening is done";
    EXPECT_EQ(view.rows().size(), 2u) << "a sound file is not looked at";
}

} // namespace
