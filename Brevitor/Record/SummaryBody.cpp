/*
 * Turns a summary's text into one content widget and replaces it whenever setSummary() is called.
 * Text that parses as meeting minutes goes to MinutesBody together with the pictures. Other text
 * becomes a column: an optional lead, then either timed chapter rows with their pictures or,
 * without chapters, the whole text followed by a strip of pictures.
 */
#include "Brevitor/Record/SummaryBody.h"

#include "Brevitor/Controller/Chapters.h"
#include "Brevitor/Record/MinutesBody.h"
#include "Brevitor/Record/PictureStrip.h"
#include "Brevitor/Record/SelectableText.h"
#include "Brevitor/Record/TimedRows.h"
#include "Brevitor/Shell/Looks.h"

#include "BrevitorKit/Capture/PicturePicker.h"
#include "BrevitorKit/History/MeetingMinutes.h"

#include <QVBoxLayout>

namespace Brevitor {

namespace {

QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

} // namespace

SummaryBody::SummaryBody(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SummaryBody::SummaryBody(const std::string& summary, const std::vector<NotePicture>& pictures, QWidget* parent)
    : SummaryBody(parent)
{
    setSummary(summary, pictures);
}

void SummaryBody::setSummary(const std::string& summary, const std::vector<NotePicture>& pictures)
{
    // Deleting the old content also takes it out of the layout. It goes at once, so this must not
    // be called from code still running inside that content.
    delete content_;
    content_ = nullptr;
    const auto minutes = BrevitorKit::MeetingMinutes::parse(summary);
    if (minutes.isMinutes()) {
        content_ = new MinutesBody(minutes, pictures, this);
    } else {
        content_ = new QWidget(this);
        auto* stack = new QVBoxLayout(content_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(spacing);
        if (const auto lead = Chapters::overview(summary)) {
            auto* view = new SelectableText(
                {{text(*lead), false}}, Looks::font(Looks::TextStyle::title3, font()), leadLineSpacing, content_);
            view->setObjectName(QStringLiteral("lead"));
            stack->addWidget(view);
        }
        const auto chapters = Chapters::parse(summary);
        if (chapters.empty()) {
            // With no chapters found, the summary is shown unchanged, so no text is lost.
            auto* whole = new SelectableText(
                {{text(summary), false}}, Looks::font(Looks::TextStyle::body, font()), 0, content_);
            whole->setObjectName(QStringLiteral("text"));
            stack->addWidget(whole);
            if (!pictures.empty()) stack->addWidget(new PictureStrip(pictures, content_));
        } else {
            std::vector<TimedRows::Row> rows;
            std::vector<double> starts;
            for (const auto& chapter : chapters) {
                StyledText line {{text(chapter.title), true}};
                // A title "Budget" with the detail "approved" reads "Budget — approved", the title
                // alone in semibold; without a detail there is no dash.
                if (!chapter.detail.empty()) line.push_back({QStringLiteral(" — ") + text(chapter.detail), false});
                rows.push_back({chapter.time, std::move(line)});
                // Kept in step with rows, so that an index means the same chapter in both.
                starts.push_back(chapter.time);
            }
            const auto placed = BrevitorKit::PicturePicker::byChapter(
                pictures, [](const NotePicture& picture) { return picture.time; }, starts);
            stack->addWidget(new TimedRows(std::move(rows), placed, content_));
        }
    }
    layout()->addWidget(content_);
    // A child made while its parent is already visible starts out hidden. Before the first show
    // nothing is needed, as showing the parent brings the child up.
    if (isVisible()) content_->show();
}

} // namespace Brevitor
