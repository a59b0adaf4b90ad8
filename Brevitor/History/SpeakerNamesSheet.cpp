/*
 * Asks for the names behind an entry's speaker labels and returns them through a callback. The
 * constructor finds a quote per label in the transcript, then builds a field and, where something
 * was found, a quote under it; labels, fields and quotes share one index, which saving relies on.
 * Fonts and colors are set last and again on each font or palette change, and each time the
 * sheet's fixed height is worked out anew, since wrapped quotes change height with the font.
 * Saving lays the fields over the names the entry already has, hands the result on and closes the
 * sheet.
 */
#include "Brevitor/History/SpeakerNamesSheet.h"

#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/TextStyles.h"
#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/History/TranscriptParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <set>
#include <string_view>
#include <unordered_map>

namespace Brevitor {

using BrevitorKit::HistoryEntry;

namespace {

constexpr std::string_view labelStart = "Speaker ";

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A quote in at most two lines: wrapped at the width it gets, the second line cut with an
// ellipsis when the text needs more. Its whole text is its accessible name.
class QuoteText : public QWidget {
public:
    QuoteText(const QString& text, QWidget* parent)
        : QWidget(parent)
        , text_(text)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return int(lines(width).size()) * QFontMetrics(font()).lineSpacing();
    }
    QSize sizeHint() const override
    {
        // The width of the unwrapped text, capped at what the sheet's side margins of 20 leave:
        // 420 - 40 = 380.
        const int width = QFontMetrics(font()).horizontalAdvance(text_) + 1;
        const int fits = std::min(width, SpeakerNamesSheet::sheetWidth - 40);
        return {fits, heightForWidth(fits)};
    }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).lineSpacing()}; }

    // The lines as drawn at the current width.
    QStringList lines() const { return lines(width()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics(font());
        int y = metrics.ascent();
        for (const QString& line : lines()) {
            painter.drawText(QPoint(0, y), line);
            y += metrics.lineSpacing();
        }
    }

private:
    QStringList lines(int width) const
    {
        // No width to wrap at yet: the text counts as one line.
        if (width <= 0) return {text_};
        QString text = text_;
        // QTextLayout breaks at a line separator, not at a newline. One character replaces one, so
        // offsets still fit the text.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList shown;
        int secondStart = 0;
        bool more = false;
        for (int index = 0;; ++index) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // A third line proves that the text needs more than two; it is never added to the
            // result.
            if (index == 2) {
                more = true;
                break;
            }
            if (index == 1) secondStart = line.textStart();
            shown << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        }
        layout.endLayout();
        if (more) {
            // Elides everything from the start of the second line on, since that line alone
            // already fits and would get no ellipsis. With breaks read as spaces, "a", "b" and "c"
            // on three lines become "a" and "b c" if the width allows.
            const QString rest = text.mid(secondStart).replace(QChar::LineSeparator, QLatin1Char(' '));
            shown[1] = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
        }
        return shown;
    }

    QString text_;
};

} // namespace

// Scans each paragraph for the shared start of the numbered labels and then tries each label
// length there, so their number hardly adds to the work. With "Speaker 1" and "Speaker 12" wanted,
// "Speaker 12: hello" fails at length 9, where "2:" follows, and matches at length 10, giving
// "hello".
std::map<std::string, std::string> SpeakerNamesSheet::quotes(
    const std::optional<std::string>& transcript, const std::vector<std::string>& labels)
{
    std::map<std::string, std::string> found;
    // Labels of the form "Speaker N", by their length; any other label is looked for alone.
    std::unordered_map<std::string_view, bool> wanted;
    std::set<std::size_t> lengths;
    std::vector<std::string_view> others;
    for (const auto& label : labels) {
        if (label.starts_with(labelStart)) {
            wanted.emplace(label, false);
            lengths.insert(label.size());
        } else {
            others.push_back(label);
        }
    }
    // Counts the labels still without a quote, so the scan can stop at the paragraph that
    // completes them. `wanted` holds a repeated label once.
    std::size_t missing = wanted.size() + others.size();
    const auto take = [&](std::string_view label, std::string_view paragraph, std::size_t after) {
        const auto rest = paragraph.substr(after);
        // `beyond` is the tail past 120 characters, so the size difference is the length in bytes
        // of what is kept: 300 bytes with a tail of 170 leave 130.
        const auto beyond = BrevitorKit::MinutesText::droppingCharacters(rest, quoteLength);
        found.emplace(std::string(label), std::string(rest.substr(0, rest.size() - beyond.size())));
        --missing;
    };
    for (const auto& paragraph : BrevitorKit::TranscriptParts::paragraphs(transcript.value_or(std::string()))) {
        if (missing == 0) break;
        const std::string_view text = paragraph;
        for (auto at = text.find(labelStart); at != std::string_view::npos; at = text.find(labelStart, at + 1)) {
            for (const std::size_t length : lengths) {
                if (at + length + 2 > text.size() || text.compare(at + length, 2, ": ") != 0) continue;
                const auto label = wanted.find(text.substr(at, length));
                if (label == wanted.end() || label->second) continue;
                label->second = true;
                take(label->first, text, at + length + 2);
            }
        }
        // These share no common start, so each is searched for by itself in each paragraph until
        // found.
        for (const auto label : others) {
            if (found.contains(std::string(label))) continue;
            const auto at = text.find(std::string(label) + ": ");
            if (at != std::string_view::npos) take(label, text, at + label.size() + 2);
        }
    }
    return found;
}

SpeakerNamesSheet::SpeakerNamesSheet(HistoryEntry entry, std::vector<std::string> labels, Save save, QWidget* parent)
    : QDialog(parent)
    , entry_(std::move(entry))
    , labels_(std::move(labels))
    , save_(std::move(save))
{
    setWindowTitle(QStringLiteral("Name the Speakers"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    title_ = plainLabel(QStringLiteral("Name the Speakers"), this);
    column->addWidget(title_);
    explanation_ = plainLabel(
        QStringLiteral("Names are used in the transcript, summary, minutes and answers. They stay on this computer."),
        this);
    explanation_->setWordWrap(true);
    column->addWidget(explanation_);

    list_ = new QScrollArea(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    groups_ = new QWidget(list_);
    auto* groups = new QVBoxLayout(groups_);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(14);
    // The call is qualified because the new local already hides the function's name in its own
    // initializer.
    const auto quotes = SpeakerNamesSheet::quotes(entry_.transcript, labels_);
    fields_.reserve(labels_.size());
    quotes_.reserve(labels_.size());
    for (const auto& label : labels_) {
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        auto* field = new QLineEdit(groups_);
        const QString placeholder = QString::fromStdString(label);
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(placeholder);
        // A label without a saved name leaves its field empty with the label as placeholder, and
        // an untouched field is saved as a blank name.
        if (const auto name = entry_.speakerNames.find(label); name != entry_.speakerNames.end())
            field->setText(QString::fromStdString(name->second));
        group->addWidget(field);
        fields_.push_back(field);
        QuoteText* quote = nullptr;
        if (const auto said = quotes.find(label); said != quotes.end()) {
            quote = new QuoteText(
                QStringLiteral("\u201C") + QString::fromStdString(said->second) + QStringLiteral("\u201D"), groups_);
            group->addWidget(quote);
        }
        // Null entries are kept so that an index means the same label in all three lists.
        quotes_.push_back(quote);
        groups->addLayout(group);
    }
    list_->setWidget(groups_);
    column->addWidget(list_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // An auto-default button would become the default while it has focus, and Return would then
    // cancel instead of saving.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    saveButton_ = new QPushButton(QStringLiteral("Save"), this);
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &SpeakerNamesSheet::saveNames);
    buttons->addWidget(saveButton_);
    column->addLayout(buttons);

    applyLooks();
    if (!fields_.empty()) fields_.front()->setFocus();
}

void SpeakerNamesSheet::saveNames()
{
    // The saved names, with every field over them as typed.
    Names names = entry_.speakerNames;
    // Labels without a field keep their saved name: with names for "Speaker 1" and "Speaker 3"
    // saved and fields for 1 and 2, the name of 3 goes through unchanged.
    for (std::size_t index = 0; index < labels_.size(); ++index)
        names[labels_[index]] = fields_[index]->text().toStdString();
    if (save_) save_(std::move(names));
    accept();
}

void SpeakerNamesSheet::applyLooks()
{
    // Each font derives from the sheet's own, never from a label's current one, so repeated calls
    // do not add up.
    const QFont base = font();
    title_->setFont(TextStyles::weighted(TextStyles::title3(base), QFont::DemiBold));
    explanation_->setFont(TextStyles::callout(base));
    const QColor secondary = Brand::secondaryText(palette());
    const auto paint = [&](QWidget* widget) {
        QPalette own = widget->palette();
        own.setColor(QPalette::WindowText, secondary);
        widget->setPalette(own);
    };
    paint(explanation_);
    for (auto* quote : quotes_) {
        if (!quote) continue;
        quote->setFont(TextStyles::caption(base));
        paint(quote);
    }
    fitHeight();
}

// 420 wide; the list as tall as its groups up to 320, and the sheet as tall as the rest needs.
void SpeakerNamesSheet::fitHeight()
{
    const int inner = sheetWidth - 40;
    groups_->layout()->activate();
    const int content = groups_->layout()->hasHeightForWidth() ? groups_->layout()->totalHeightForWidth(inner)
                                                               : groups_->layout()->totalSizeHint().height();
    // A list taller than 320 gets a scroll bar, which narrows the quotes and may wrap more of
    // them, so the groups are measured again. A bar 14 wide leaves 380 - 14 = 366.
    const int scrollbar = content > listHeight ? list_->verticalScrollBar()->sizeHint().width() : 0;
    const int needed
        = groups_->layout()->hasHeightForWidth() ? groups_->layout()->totalHeightForWidth(inner - scrollbar) : content;
    list_->setFixedHeight(std::min(needed, listHeight));
    auto* column = layout();
    column->invalidate();
    column->activate();
    const int height
        = column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth) : column->totalSizeHint().height();
    setFixedSize(sheetWidth, height);
}

void SpeakerNamesSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // A change can arrive while the constructor still runs; the save button is the last member
    // widget made, so without it some pointers may still be null.
    if (!saveButton_) return;
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLooks();
}

} // namespace Brevitor
