/*
 * Builds the page of meeting minutes once, top to bottom, in the constructor. The overview, the
 * attendees, three bulleted sections and the topics each become a widget in one column, and a part
 * without content adds nothing. The file-local helpers turn stored text into styled pieces and
 * make the headings that the sections and the topics share. Pictures are passed on only with the
 * topics, so minutes without topics show none.
 */
#include "Brevitor/Record/MinutesBody.h"

#include "Brevitor/Record/SelectableText.h"
#include "Brevitor/Record/SummaryBody.h"
#include "Brevitor/Record/SymbolLabel.h"
#include "Brevitor/Record/TimedRows.h"
#include "Brevitor/Shell/Looks.h"

#include "BrevitorKit/Capture/PicturePicker.h"
#include "BrevitorKit/Input/Transcript.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace Brevitor {

namespace {

using BrevitorKit::MeetingMinutes;

const QString separator = QStringLiteral(" - ");

// The length is passed along, so the conversion does not stop at a zero byte inside the text.
QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// The part before the first " - " in semibold, " — " and the rest; the whole text when it has no
// such separator. A hyphen without a space on both sides does not cut.
StyledText ownerFirst(const QString& item)
{
    // Only the first separator cuts: "Team - Send the plan - today" becomes "Team" in semibold and
    // " — Send the plan - today" in regular weight.
    const auto cut = item.indexOf(separator);
    if (cut < 0) return {{item, false}};
    return {{item.left(cut), true}, {QStringLiteral(" — ") + item.mid(cut + separator.size()), false}};
}

// A topic: its first piece before " - " in semibold, then " — " and the further pieces joined
// again with " - " when there are any.
StyledText topicText(const QString& topic)
{
    const auto cut = topic.indexOf(separator);
    // Unlike an item in ownerFirst, a topic without a separator is semibold as a whole, since all
    // of it is the title.
    if (cut < 0) return {{topic, true}};
    return {{topic.left(cut), true}, {QStringLiteral(" — ") + topic.mid(cut + separator.size()), false}};
}

// A title with its symbol, in the headline style.
QWidget* heading(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QFont headline = Looks::font(Looks::TextStyle::headline, row->font());
    if (!symbol.isEmpty()) {
        // The symbol's side follows the height of the capitals, so it grows with the font: a cap
        // height of 10 gives 14.
        const int side = int(std::lround(QFontMetricsF(headline).capHeight() * 1.4));
        line->addWidget(new SymbolLabel(
            symbol, side, [](const QPalette& p) { return p.color(QPalette::WindowText); }, row));
    }
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(headline);
    label->setObjectName(QStringLiteral("heading"));
    line->addWidget(label);
    // The stretch takes the spare width and keeps the symbol and the title together at the left.
    line->addStretch(1);
    return row;
}

// The offset that puts a text in `small` on the first baseline of a text in `large`.
int baselineOffset(const QFont& large, const QFont& small)
{
    // Ascents of 14 and 12 give an offset of 2. The result serves as a top margin, so it is held
    // at 0 when the second font has the larger ascent.
    return std::max(0, int(std::lround(QFontMetricsF(large).ascent() - QFontMetricsF(small).ascent())));
}

} // namespace

QWidget* MinutesBody::section(const QString& title, const QString& symbol,
    const std::vector<MeetingMinutes::Item>& items, bool ownerFirstOn, QWidget* parent)
{
    // Null stands for a section with nothing to show, so the caller must test the result before
    // adding it to a layout.
    if (items.empty()) return nullptr;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("section"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(sectionSpacing);
    stack->addWidget(heading(title, symbol, box));
    const QFont body = Looks::font(Looks::TextStyle::body, box->font());
    const QFont time = TextStyles::monospacedDigits(Looks::font(Looks::TextStyle::callout, box->font()));
    for (const auto& item : items) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(itemSpacing);
        auto* bullet = new QLabel(QStringLiteral("•"), box);
        bullet->setTextFormat(Qt::PlainText);
        bullet->setFont(body);
        bullet->setObjectName(QStringLiteral("bullet"));
        Looks::tint(bullet, QPalette::WindowText, Looks::tertiary);
        // Aligned to the top so that the bullet stays beside the first line when the words wrap
        // over several.
        line->addWidget(bullet, 0, Qt::AlignTop);
        const QString content = text(item.text);
        // Only a section with ownerFirstOn splits its items; elsewhere a " - " stays in the text
        // as it was written.
        auto* words
            = new SelectableText(ownerFirstOn ? ownerFirst(content) : StyledText {{content, false}}, body, 0, box);
        line->addWidget(words, 1, Qt::AlignTop);
        if (item.time) {
            // The layout already puts itemSpacing between the words and the time; the spacer adds
            // the rest, so that the whole gap comes to trailingGap.
            line->addSpacing(trailingGap - itemSpacing);
            auto* at = new QLabel(QString::fromStdString(BrevitorKit::Transcript::timestamp(*item.time)), box);
            at->setTextFormat(Qt::PlainText);
            at->setFont(time);
            at->setObjectName(QStringLiteral("time"));
            // The time is in the smaller callout font, so aligned to the top alone it would sit
            // higher than the words. The margin lowers it to the baseline of their first line.
            at->setContentsMargins(0, baselineOffset(body, time), 0, 0);
            Looks::tint(at, QPalette::WindowText, Looks::secondary);
            line->addWidget(at, 0, Qt::AlignTop | Qt::AlignRight);
        }
        // The line is only a layout; its labels have box as their parent and are deleted with it.
        stack->addLayout(line);
    }
    return box;
}

MinutesBody::MinutesBody(const MeetingMinutes& minutes, const std::vector<NotePicture>& pictures, QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    // The overview is optional, and one that is present but empty still gets its widget.
    if (minutes.overview) {
        auto* overview = new SelectableText({{text(*minutes.overview), false}},
            Looks::font(Looks::TextStyle::title3, font()), SummaryBody::leadLineSpacing, this);
        overview->setObjectName(QStringLiteral("overview"));
        stack->addWidget(overview);
    }
    if (!minutes.attendees.empty()) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("attendees"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        const QFont body = Looks::font(Looks::TextStyle::body, font());
        QStringList names;
        for (const auto& name : minutes.attendees)
            names << text(name);
        // The same proportion as in heading, here taken from the body font that the names use.
        const int side = int(std::lround(QFontMetricsF(body).capHeight() * 1.4));
        auto* symbol = new SymbolLabel(QStringLiteral("person.2"), side, Looks::secondary, row);
        line->addWidget(symbol, 0, Qt::AlignTop);
        auto* list = new SelectableText({{names.join(QStringLiteral(" · ")), false}}, body, 0, row);
        // The selectable text is tinted through the Text role, whereas the plain labels take their
        // colour from WindowText.
        Looks::tint(list, QPalette::Text, Looks::secondary);
        line->addWidget(list, 1);
        stack->addWidget(row);
    }
    const struct {
        const char* title;
        const char* symbol;
        // A reference, so the table copies no items. It is used only inside this constructor,
        // while the minutes passed in still exist.
        const std::vector<MeetingMinutes::Item>& items;
        bool ownerFirst;
    } sections[] = {
        {"Decisions", "checkmark.seal", minutes.decisions, false},
        {"Action items", "checklist", minutes.actionItems, true},
        {"Open questions", "questionmark.circle", minutes.openQuestions, false},
    };
    // The order of the table is the order on the page. Adding a section takes one more entry, and
    // one without items is left out because section returns null.
    for (const auto& part : sections)
        if (auto* box
            = section(QString::fromUtf8(part.title), QString::fromUtf8(part.symbol), part.items, part.ownerFirst, this))
            stack->addWidget(box);
    if (!minutes.topics.empty()) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("topics"));
        auto* topics = new QVBoxLayout(box);
        topics->setContentsMargins(0, 0, 0, 0);
        topics->setSpacing(sectionSpacing);
        topics->addWidget(heading(QStringLiteral("Topics"), QString(), box));
        std::vector<TimedRows::Row> rows;
        // starts and rows are filled in the same step, so index n means the same topic in both,
        // and the pictures are grouped by the very times the rows carry.
        std::vector<double> starts;
        for (const auto& topic : minutes.topics) {
            // A topic without a time counts as starting at 0, both in its row and when the
            // pictures are placed.
            const double start = topic.time.value_or(0);
            starts.push_back(start);
            rows.push_back({start, topicText(text(topic.text))});
        }
        const auto placed = BrevitorKit::PicturePicker::byChapter(
            pictures, [](const NotePicture& picture) { return picture.time; }, starts);
        // The rows are moved into the widget and must not be read afterwards; the pictures were
        // placed from starts before that.
        topics->addWidget(new TimedRows(std::move(rows), placed, box));
        stack->addWidget(box);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace Brevitor
