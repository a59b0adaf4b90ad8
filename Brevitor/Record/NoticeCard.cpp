/*
 * Builds the card for a notice once and then keeps it in step with two sources: the notice,
 * replaced through setNotice(), and the model's capture quality, followed by a signal. Both lead
 * to refresh(), which sets the icon, the words, the accessible name and the buttons from the
 * current state. Fonts and the icon's size are kept apart in applyLooks(), which runs at
 * construction and on a font change. The buttons call back into the model, which must outlive the
 * card because it is held by reference.
 */
#include "Brevitor/Record/NoticeCard.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Record/NoticeButtonStyle.h"
#include "Brevitor/Record/RevealRow.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Looks.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Brevitor {

namespace {

constexpr qreal cornerRadius = 14;
constexpr int spacing = 10;
// The buttons come and go with the notice's spring: a third of a second, without a bounce.
constexpr int noticeMs = 300;

QColor orange() { return QColor(255, 149, 0); }

// Labels in white on the card, whatever the palette.
void paintWhite(QLabel* label)
{
    // A label draws its text in the WindowText role. Setting that role on the label itself makes
    // it win over the palette inherited from the card, so a change of theme leaves the text white.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
}

} // namespace

NoticeCard::NoticeCard(Notice notice, RecordModel& model, QWidget* parent)
    : QWidget(parent)
    , notice_(std::move(notice))
    , model_(model)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    // The buttons' row brings the space above it, so that it takes it along when it goes.
    column->setSpacing(0);

    top_ = new QHBoxLayout();
    top_->setSpacing(10);
    icon_ = new Symbols::SymbolView(
        icon(notice_), 22, [](const QPalette&) { return QColor(Qt::white); }, this);
    top_->addWidget(icon_, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout();
    words->setSpacing(3);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    paintWhite(title_);
    words->addWidget(title_);
    text_ = new QLabel(this);
    // Notice text may hold characters such as < and &. As plain text they are shown as they are,
    // where the label's default would guess whether the text is markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    paintWhite(text_);
    words->addWidget(text_);
    top_->addLayout(words, 1);
    column->addLayout(top_);

    buttons_ = new QWidget(this);
    buttonBar_ = new RevealRow(buttons_, spacing, noticeMs, this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    goOn_ = new NoticeButton(QString(), true, buttons_);
    stop_ = new NoticeButton(QStringLiteral("Stop"), false, buttons_);
    row->addWidget(goOn_);
    row->addWidget(stop_);
    row->addStretch(1);
    column->addWidget(buttonBar_);

    // The action is chosen at the click, from the notice and the quality of that moment, by the
    // same test that refresh() uses for the label. The two tests have to change together, or the
    // button would do something other than it says.
    connect(goOn_, &QPushButton::clicked, this, [this] {
        if (notice_.kind() == Notice::Kind::protectedVideo
            && model_.quality() != BrevitorKit::CaptureQuality::soundOnly)
            model_.continueWithSoundOnly();
        else
            model_.dismissNotice();
    });
    connect(stop_, &QPushButton::clicked, this, [this] { model_.stop(); });
    connect(&model_, &RecordModel::qualityChanged, this, &NoticeCard::refresh);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    QColor glow = orange();
    glow.setAlphaF(0.35f);
    shadow->setColor(glow);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);

    // Runs before refresh() so that the icon already has its side from the font when refresh()
    // comes to read the icon's width.
    applyLooks();
    refresh();
}

QString NoticeCard::icon(const Notice& notice)
{
    // There is no default case, so a compiler can warn when a kind is added without a symbol. The
    // empty string after the switch is reached only by a value outside the listed kinds.
    switch (notice.kind()) {
    case Notice::Kind::protectedVideo: return QStringLiteral("eye.slash.fill");
    case Notice::Kind::microphoneDenied: return QStringLiteral("mic.slash.fill");
    case Notice::Kind::stoppedBySystem:
    case Notice::Kind::otherTab:
    case Notice::Kind::failed:
    case Notice::Kind::noSound:
    case Notice::Kind::contentBlocked: return QStringLiteral("speaker.slash.fill");
    }
    return {};
}

QString NoticeCard::title(const Notice& notice)
{
    switch (notice.kind()) {
    case Notice::Kind::stoppedBySystem: return QStringLiteral("Recording stopped");
    case Notice::Kind::otherTab: return QStringLiteral("Watching paused");
    case Notice::Kind::failed: return QStringLiteral("Something went wrong");
    case Notice::Kind::protectedVideo: return QStringLiteral("This video is protected");
    case Notice::Kind::noSound: return QStringLiteral("No sound from this window");
    case Notice::Kind::contentBlocked: return QStringLiteral("Recording stopped");
    case Notice::Kind::microphoneDenied: return QStringLiteral("Microphone not allowed");
    }
    return {};
}

void NoticeCard::setNotice(Notice notice)
{
    // An equal notice changes nothing, so setting it again neither rebuilds the icon nor touches
    // the button bar.
    if (notice == notice_) return;
    notice_ = std::move(notice);
    refresh();
}

void NoticeCard::refresh()
{
    // The icon's widget is rebuilt for another symbol.
    if (icon_->name() != icon(notice_)) {
        // The old icon's width is passed on as the new one's size, which carries over what
        // applyLooks() set. The old widget has to be alive until the layout has swapped it, so it
        // is deleted last.
        auto* fresh = new Symbols::SymbolView(
            icon(notice_), icon_->width(), [](const QPalette&) { return QColor(Qt::white); }, this);
        // The layout hands back the old icon's item, which is ours to delete.
        delete top_->replaceWidget(icon_, fresh);
        delete icon_;
        icon_ = fresh;
    }
    title_->setText(title(notice_));
    text_->setText(QString::fromStdString(notice_.text()));
    setAccessibleName(title_->text());

    const bool offersButtons
        = notice_.kind() == Notice::Kind::protectedVideo || notice_.kind() == Notice::Kind::noSound;
    buttonBar_->setShown(offersButtons);
    // Only a protected video with pictures still being captured offers to keep listening. When the
    // quality changes to sound only, the signal brings control back here and the label turns to
    // "Keep Going".
    const bool keepsListening
        = notice_.kind() == Notice::Kind::protectedVideo && model_.quality() != BrevitorKit::CaptureQuality::soundOnly;
    const QString goOn = keepsListening ? QStringLiteral("Keep Listening") : QStringLiteral("Keep Going");
    goOn_->setText(goOn);
    goOn_->setAccessibleName(goOn);
    goOn_->updateGeometry();
}

void NoticeCard::applyLooks()
{
    const QFont title2 = Looks::font(Looks::TextStyle::title2, font());
    // The icon's side is the line height of the title2 font, so it grows and shrinks with the
    // card's font.
    icon_->setSide(QFontMetrics(title2).height());
    title_->setFont(Looks::font(Looks::TextStyle::headline, font()));
    text_->setFont(Looks::font(Looks::TextStyle::callout, font()));
    // The buttons get the base font, not the callout one: NoticeButtonStyle derives the callout
    // from whatever font the button has, and would otherwise derive it twice.
    for (auto* button : {goOn_, stop_})
        button->setFont(font());
}

void NoticeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, Brand::warningFill());
}

void NoticeCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A font change that arrives before the labels exist is passed over, as the constructor calls
    // applyLooks() itself once all the parts are made.
    if (event->type() == QEvent::FontChange && title_) applyLooks();
}

} // namespace Brevitor
