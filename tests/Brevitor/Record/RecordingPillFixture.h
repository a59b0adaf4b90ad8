#pragma once

// The recording pill over a real recording controller, with screens of the test's choosing.

#include "Brevitor/Record/RecordingPill.h"
#include "Brevitor/Record/RecordingPillController.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "RecordWidgetsFixture.h"

#include <QRect>

#include <memory>
#include <optional>
#include <vector>

namespace Brevitor::Testing {

// Screens as rectangles: each one's geometry and available area, the first one primary.
struct FakeScreens {
    struct Screen {
        QRect geometry;
        QRect available;
    };
    std::vector<Screen> screens;
    QPoint pointer;

    RecordingPillController::Screens seam(std::shared_ptr<FakeScreens> self) const
    {
        RecordingPillController::Screens seam;
        seam.pointer = [self] { return self->pointer; };
        seam.availableAt = [self](QPoint point) -> std::optional<QRect> {
            for (const auto& screen : self->screens)
                if (screen.geometry.contains(point)) return screen.available;
            return std::nullopt;
        };
        seam.primary = [self]() -> std::optional<QRect> {
            if (self->screens.empty()) return std::nullopt;
            return self->screens.front().available;
        };
        return seam;
    }
};

class RecordingPillTest : public RecordWidgetsTest {
protected:
    RecordingPillController& make(std::optional<bool> composited = true)
    {
        RecordingPillController::Seams seams;
        seams.screens = screens->seam(screens);
        seams.clock = ManualTicks::viewClock(ticks);
        seams.composited = composited;
        controller = std::make_unique<RecordingPillController>(
            model, [this] { ++opened; }, std::move(seams));
        return *controller;
    }

    // Shown, and on screen.
    RecordingPill& shown()
    {
        controller->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->panel()));
        return *controller->pill();
    }

    // Every layout request handled, so that sizes are the ones the layouts give now.
    static void laidOut()
    {
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Shown, still and laid out: no motion runs and the panel has the size the pill asks for.
    bool settled()
    {
        return handleEventsUntil([&] {
            laidOut();
            QWidget* panel = controller->panel();
            return !controller->pill()->isMoving() && panel->size() == panel->sizeHint();
        });
    }

    // A picked source, ready to record.
    void ready(const std::string& name = "Lecture recording — Firefox")
    {
        auto pick = std::make_shared<BrevitorKit::ContentFilter>();
        pick->style = BrevitorKit::ContentFilter::Style::window;
        probe.setFilter(pick);
        probe.setSourceName(name);
        probe.setPhase(Phase::ready);
    }

    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>(FakeScreens {
        {{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)}, {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)}},
        QPoint(500, 500)});
    int opened = 0;
    std::unique_ptr<RecordingPillController> controller;
};

} // namespace Brevitor::Testing
