/*
 * Builds one row that says where an entry came from: a symbol, one elided line of text and, for a
 * file or a web page, an action button. The constructor picks symbol and text by the kind of
 * source, then adds the widgets of that kind alone, so the pointers of the other kinds stay null.
 * For a file, checkFile decides between the button and the missing note; it runs at construction,
 * on window activation and when a click finds the file gone. Opening a page tests the address
 * again before the desktop gets it.
 */
#include "Brevitor/History/SourceLine.h"

#include "Brevitor/Platform/Desktop/Desktop.h"
#include "Brevitor/Platform/Desktop/FolderReveal.h"
#include "Brevitor/Record/SymbolLabel.h"
#include "Brevitor/Shell/ElidedLabel.h"
#include "Brevitor/Shell/LinkButton.h"
#include "Brevitor/Shell/Looks.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <variant>

namespace Brevitor {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Strict parsing yields an invalid URL for a malformed address, where the tolerant mode would try
// to repair it into a different one.
QUrl address(const std::string& text) { return QUrl(fromUtf8(text), QUrl::StrictMode); }

// One line of text however long or broken the stored text is: line breaks read as spaces, and
// what does not fit is elided, so that a long address never widens the page.
class LineLabel : public ElidedLabel {
public:
    LineLabel(const QString& text, QWidget* parent)
        : ElidedLabel(Qt::ElideMiddle, parent)
    {
        QString full = text;
        for (QChar& character : full)
            if (character == u'\n' || character == u'\r' || character == QChar(0x2028) || character == QChar(0x2029)
                || character == u'\t')
                character = u' ';
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFullText(full);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Enough for a long name; the rest is elided.
        const int width = metrics.horizontalAdvance(fullText().left(200)) + 2;
        return {width, metrics.height()};
    }
    QSize minimumSizeHint() const override
    {
        // Four ellipses wide at least, so the row can shrink far below the width of its text and
        // the label elides instead.
        return {QFontMetrics(font()).horizontalAdvance(u'…') * 4, sizeHint().height()};
    }
};

} // namespace

// stat follows symbolic links, so a link whose target is gone counts as missing, as does a path
// that cannot be looked up for lack of access.
bool SourceLine::fileExists(const std::string& path)
{
    // c_str() would end at an embedded NUL, and stat would then answer for a shorter path than the
    // stored one.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0;
}

QString SourceLine::shownAddress(const std::string& text)
{
    const QUrl url = address(text);
    const QString host = url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
    return host.isEmpty() ? fromUtf8(text) : host;
}

bool SourceLine::opensPage(const std::string& text)
{
    const QUrl url = address(text);
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && Desktop::isOpenable(url);
}

SourceLine::SourceLine(BrevitorKit::HistorySource source, QWidget* parent)
    : QWidget(parent)
    , source_(std::move(source))
{
    using BrevitorKit::HistorySource;
    const QFont callout = Looks::font(Looks::TextStyle::callout, font());
    setFont(callout);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    QString shown;
    // The lambda is compiled once per kind of source, and `if constexpr` drops the other branches,
    // which name fields that kind may lack. A kind added to the variant lands in the last branch
    // and needs a `source` field to compile.
    std::visit(
        [&](const auto& value) {
            using Kind = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Kind, HistorySource::File>) {
                symbol_ = QStringLiteral("doc");
                shown = fromUtf8(value.name);
            } else if constexpr (std::is_same_v<Kind, HistorySource::Web>) {
                symbol_ = QStringLiteral("globe");
                shown = shownAddress(value.url);
            } else if constexpr (std::is_same_v<Kind, HistorySource::Selection>) {
                symbol_ = QStringLiteral("text.cursor");
                shown = value.appName ? QStringLiteral("Selected text in ") + fromUtf8(*value.appName)
                                      : QStringLiteral("Selected text");
            } else if constexpr (std::is_same_v<Kind, HistorySource::Pasted>) {
                symbol_ = QStringLiteral("doc.on.clipboard");
                shown = QStringLiteral("Pasted text");
            } else {
                // The header gives a recording no source line; should one be built, it names the source.
                symbol_ = QStringLiteral("record.circle");
                shown = fromUtf8(value.source);
            }
        },
        source_.value);

    // The symbol's side is the line height of the callout font, rounded: a height of 17.6 gives
    // 18.
    const int side = int(std::lround(QFontMetricsF(callout).height()));
    row->addWidget(new SymbolLabel(symbol_, side, Looks::secondary, this), 0, Qt::AlignVCenter);
    text_ = new LineLabel(shown, this);
    text_->setFont(callout);
    row->addWidget(text_, 0, Qt::AlignVCenter);

    if (std::holds_alternative<HistorySource::File>(source_.value)) {
        reveal_ = new LinkButton(QString::fromUtf8(revealText), this);
        reveal_->setAccessibleName(QString::fromUtf8(revealText));
        reveal_->setFont(callout);
        connect(reveal_, &LinkButton::clicked, this, &SourceLine::reveal);
        row->addWidget(reveal_, 0, Qt::AlignVCenter);
        missing_ = new QLabel(QString::fromUtf8(missingText), this);
        missing_->setTextFormat(Qt::PlainText);
        missing_->setFont(callout);
        Looks::tint(missing_, QPalette::WindowText, Looks::secondary);
        row->addWidget(missing_, 0, Qt::AlignVCenter);
        // Comes after both widgets exist, since it shows one and hides the other.
        checkFile();
    } else if (const auto* web = std::get_if<HistorySource::Web>(&source_.value); web && opensPage(web->url)) {
        open_ = new LinkButton(QString::fromUtf8(openText), this);
        open_->setAccessibleName(QString::fromUtf8(openText));
        open_->setFont(callout);
        connect(open_, &LinkButton::clicked, this, &SourceLine::openPage);
        row->addWidget(open_, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
}

// The cast holds because the constructor alone sets text_, and always to a LineLabel.
QString SourceLine::text() const { return static_cast<const LineLabel*>(text_)->fullText(); }

void SourceLine::checkFile()
{
    const auto* file = std::get_if<BrevitorKit::HistorySource::File>(&source_.value);
    // Window activation calls this for every kind of source, and only a file has the two widgets
    // used below.
    if (!file) return;
    const bool there = fileExists(file->path);
    reveal_->setVisible(there);
    missing_->setVisible(!there);
}

void SourceLine::reveal()
{
    const auto* file = std::get_if<BrevitorKit::HistorySource::File>(&source_.value);
    // The file may have gone since the last check; the row then switches to the missing note and
    // no file manager is opened.
    if (!file || !fileExists(file->path)) {
        checkFile();
        return;
    }
    FolderReveal().reveal(std::filesystem::path(file->path).lexically_normal());
}

void SourceLine::openPage()
{
    // The address goes only to the desktop's opener, which hands on nothing but web pages here.
    if (const auto* web = std::get_if<BrevitorKit::HistorySource::Web>(&source_.value); web && opensPage(web->url))
        desktop().openAddress(address(web->url));
}

bool SourceLine::event(QEvent* event)
{
    // The window passes its activation down to the widgets in it.
    if (event->type() == QEvent::WindowActivate) checkFile();
    return QWidget::event(event);
}

} // namespace Brevitor
