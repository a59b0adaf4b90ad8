/*
 * Reads the two picture settings, works out the elapsed time and builds the technical details
 * text. Time is a banked sum plus the span since the last resume, so pausing, stopping or reading
 * a file comes down to setting those two values.
 */
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Settings/AppSettings.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"

#include <QMetaType>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// A missing value, or one of another type, counts as true: a setting is off once a real bool false
// is stored.
bool readFlag(const UserDefaults& defaults, const QString& key)
{
    const auto value = defaults.object(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

} // namespace

bool RecordModel::keepsPictures() const { return readFlag(defaults_, AppSettings::keepsPicturesKey); }

bool RecordModel::usesVideoArea() const { return readFlag(defaults_, AppSettings::usesVideoAreaKey); }

double RecordModel::elapsed(double at) const
{
    if (!resumedAt_) return banked_;
    // With 40 s banked and a resume at 100, a reading at 112 gives 52.
    return banked_ + (at - *resumedAt_);
}

double RecordModel::elapsed() const { return elapsed(clock_->monotonic()); }

void RecordModel::startFinishing(bool looksAtPictures)
{
    setFinishingStage(FinishingStage::listening);
    setLooksAtPictures(looksAtPictures);
    setMomentsToDescribe(0);
    setFinishingStartedAt(clock_->now());
}

std::string RecordModel::technicalDetails() const
{
    std::string details;
    const auto line = [&](const std::string& text) {
        if (!details.empty()) details += '\n';
        details += text;
    };
    // Notice and problem lines appear only when there is one; the version line and the statistics
    // always follow.
    if (notice_) line("Notice: " + notice_->text());
    if (summaryProblem_) line("Summary: " + *summaryProblem_);
    if (audioProblem_) line("Audio: " + *audioProblem_);
    line("Glanceway " + Diagnostics::appVersion() + ", " + Diagnostics::osVersion());
    line(stats_.report(sourceName_, quality_, includesMicrophone_, elapsed(), transcript_));
    return details;
}

} // namespace Brevitor
