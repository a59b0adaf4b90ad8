#include "Brevitor/Controller/RecordModel.h"

#include "BrevitorKit/Capture/SignalChecks.h"

#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

void RecordModel::use(CapturedFrame frame)
{
    const bool black = SignalChecks::luminance(frame.image).maximum < SignalChecks::blackMaximumLuminance;
    stats_.frame(black);
    setPreview(frame.image);
    // Only offered: a slow pipeline keeps the newest frame and never holds up the sound.
    if (frames_) frames_->submit(std::move(frame));

    // Counts, not shares: nine in ten black frames hold exactly, whatever the number of frames.
    const std::int64_t counted = stats_.frames();
    const bool mostlyBlack = counted > 3 && stats_.blackFrames() * 10 >= counted * 9;
    if (mostlyBlack) {
        if (!dismissed_.contains(Notice::protectedVideo())) setNotice(Notice::protectedVideo());
    } else if (notice_ && notice_->kind() == Notice::Kind::protectedVideo) {
        setNotice(std::nullopt);
    }
}

} // namespace Brevitor
