/*
 * Builds a column of rows in one pass, with a time label on the left and the text, then an
 * optional picture strip, on the right. The rows are kept as given, and the widgets made for them
 * are recorded in the same order, so rows_[i] and parts_[i] belong together.
 */
#include "Brevitor/Record/TimedRows.h"

#include "Brevitor/Record/PictureStrip.h"
#include "Brevitor/Record/SelectableText.h"
#include "Brevitor/Shell/Looks.h"

#include "BrevitorKit/Input/Transcript.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace Brevitor {

TimedRows::TimedRows(std::vector<Row> rows, const Pictures& pictures, QWidget* parent)
    : QWidget(parent)
    , rows_(std::move(rows))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(rowSpacing);
    const QFont body = Looks::font(Looks::TextStyle::body, font());
    // Digits of equal width keep the times lined up from row to row.
    const QFont time = TextStyles::monospacedDigits(Looks::font(Looks::TextStyle::callout, font()));
    // The time sits on the text's first baseline.
    const int baseline = std::max(0, int(std::lround(QFontMetricsF(body).ascent() - QFontMetricsF(time).ascent())));
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        Parts parts;
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(columnSpacing);
        parts.time = new QLabel(QString::fromStdString(BrevitorKit::Transcript::timestamp(rows_[index].time)), this);
        parts.time->setTextFormat(Qt::PlainText);
        parts.time->setFont(time);
        Looks::tint(parts.time, QPalette::WindowText, Looks::secondary);
        parts.time->setFixedWidth(timeWidth);
        parts.time->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // With ascents of 15.6 for the text and 12.9 for the time, the difference of 2.7 rounds to
        // a top margin of 3. A taller time font gets 0.
        parts.time->setContentsMargins(0, baseline, 0, 0);
        line->addWidget(parts.time, 0, Qt::AlignTop);
        auto* stack = new QVBoxLayout;
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(textSpacing);
        parts.text = new SelectableText(rows_[index].text, body, lineSpacing, this);
        stack->addWidget(parts.text);
        const auto found = pictures.find(index);
        // An entry with an empty list counts as no pictures, so the strip stays null and takes no
        // space.
        if (found != pictures.end() && !found->second.empty()) {
            parts.strip = new PictureStrip(found->second, this);
            stack->addWidget(parts.strip);
        }
        line->addLayout(stack, 1);
        column->addLayout(line);
        parts_.push_back(parts);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

TimedRows::~TimedRows() { delete layout(); }

} // namespace Brevitor
