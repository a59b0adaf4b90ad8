/*
 * Lays out a fixed-width consent screen and keeps its fonts and text colours in step with the
 * view's own. The constructor builds the texts through point() and secondaryLabel(), which record
 * labels in headings_ and secondary_; applyFonts() and applyColours() walk those lists at the end
 * of construction and again from changeEvent(). Continue calls the function passed in, while the
 * link goes through WebLinks. The widgets belong to their Qt parents, so the lists hold plain
 * pointers and delete nothing.
 */
#include "Brevitor/Shell/WelcomeView.h"

#include "Brevitor/Shell/WebLinks.h"

#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BrandMark.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace Brevitor {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont scaled(QFont font, qreal factor, QFont::Weight weight)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// The theme's icon for a point, or a drawing of our own when the theme has none.
QPixmap symbolPixmap(const QString& symbol, int side, const QColor& tint)
{
    // Any symbol other than the first two, "person.2" included, takes the people icon here and the
    // last branch of the drawing below.
    const char* themeName = symbol == "sparkles" ? "weather-clear" : symbol == "trash" ? "user-trash" : "system-users";
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    // A theme icon keeps its own colours; the tint applies only to the drawn fallback.
    if (!icon.isNull()) return icon.pixmap(side, side);

    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the picture: a side of 22 gives a pen about 1.8 wide.
    painter.setPen(QPen(tint, side / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = side;
    if (symbol == "sparkles") {
        QPainterPath star;
        const QPointF c(s * 0.45, s * 0.55);
        const qreal r = s * 0.38, w = s * 0.09;
        // Four curves join the top, right, bottom and left tips. Their control points lie close to
        // the centre, which pulls the sides inward: at a side of 22 the tips are 8.36 from the
        // centre and the control points 1.98 away on each axis.
        star.moveTo(c.x(), c.y() - r);
        star.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
        star.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
        star.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
        star.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
        painter.fillPath(star, tint);
        painter.drawPoint(QPointF(s * 0.82, s * 0.18));
    } else if (symbol == "trash") {
        painter.drawLine(QPointF(s * 0.2, s * 0.25), QPointF(s * 0.8, s * 0.25));
        painter.drawLine(QPointF(s * 0.4, s * 0.15), QPointF(s * 0.6, s * 0.15));
        painter.drawRoundedRect(QRectF(s * 0.28, s * 0.3, s * 0.44, s * 0.58), s * 0.06, s * 0.06);
    } else {
        painter.drawEllipse(QPointF(s * 0.36, s * 0.35), s * 0.13, s * 0.13);
        painter.drawEllipse(QPointF(s * 0.66, s * 0.32), s * 0.11, s * 0.11);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is a half turn, here the
        // upper half of each ellipse: the shoulders. The first rectangle reaches below the
        // picture, to 1.05 of the side, but its drawn half ends at 0.8.
        painter.drawArc(QRectF(s * 0.12, s * 0.55, s * 0.48, s * 0.5), 0, 180 * 16);
        painter.drawArc(QRectF(s * 0.48, s * 0.5, s * 0.4, s * 0.42), 0, 180 * 16);
    }
    return picture;
}

// The privacy link: a flat, underlined button that draws a ring in its own colour while it
// has keyboard focus, which a flat button in most styles does not.
class LinkButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The button paints first, so that the ring lies on top of it.
        QPushButton::paintEvent(event);
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::ButtonText), 2));
        // A pen 2 wide is centred on its path, so moving the path in by 1 keeps the whole stroke
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

} // namespace

WelcomeView::WelcomeView(std::function<void()> agree, QWidget* parent)
    : QWidget(parent)
    , agree_(std::move(agree))
{
    setFixedWidth(viewWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new BrandMark(52, this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = plainLabel(QStringLiteral("Welcome to Glanceway"), this);
    auto* subtitle = secondaryLabel(QStringLiteral("Summaries of what you watch and hear."), this);
    titles->addWidget(title_);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* points = new QVBoxLayout;
    points->setSpacing(14);
    points->addWidget(point(QStringLiteral("sparkles"), QStringLiteral("Powered by cloud AI"),
        QStringLiteral("Your summaries are written by cloud AI, so what you record is sent securely to be processed. "
                       "It's never linked to your name or email.")));
    points->addWidget(point(QStringLiteral("trash"), QStringLiteral("Nothing is kept"),
        QStringLiteral("Recordings are deleted once your summary is written. Only the text stays, on this computer.")));
    points->addWidget(point(QStringLiteral("person.2"), QStringLiteral("Recording a call?"),
        QStringLiteral("Tell the other people you're taking notes. In many places, recording a conversation needs "
                       "everyone's consent.")));
    column->addLayout(points);

    auto* actions = new QHBoxLayout;
    privacy_ = new LinkButton(QStringLiteral("Privacy Policy"), this);
    privacy_->setFlat(true);
    privacy_->setCursor(Qt::PointingHandCursor);
    connect(privacy_, &QPushButton::clicked, this, [] { WebLinks::open(privacyPolicy()); });
    continue_ = new QPushButton(QStringLiteral("Continue"), this);
    continue_->setDefault(true);
    continue_->setAutoDefault(true);
    connect(continue_, &QPushButton::clicked, this, [this] {
        // An empty function is allowed: Continue then does nothing, where calling it would throw.
        if (agree_) agree_();
    });
    actions->addWidget(privacy_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    actions->addWidget(continue_, 0, Qt::AlignVCenter);
    column->addLayout(actions);

    caption_ = secondaryLabel(
        QStringLiteral("By continuing, you agree that what you record is processed this way."), this);
    column->addWidget(caption_);
    // Every text wraps: a larger system font makes the view taller, never cut off.
    for (auto* label : findChildren<QLabel*>())
        if (!label->text().isEmpty()) label->setWordWrap(true);
    // Both need the labels, the link and the caption to exist, so they come after the whole layout
    // is built.
    applyFonts();
    applyColours();

    // Return presses Continue, as a dialog's default button would; on the link it opens the link.
    const auto pressReturn = [this] { (privacy_->hasFocus() ? privacy_ : continue_)->click(); };
    // Return on the main keys and Enter on the keypad are separate keys in Qt, so each needs its
    // own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The shortcuts act only while the focus is in this view or one of its children, leaving
        // Return alone elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, pressReturn);
    }
}

// Continue has the focus to begin with, so that Return agrees until the user moves to the link.
void WelcomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first check covers the application's current focus, the second the one the window
    // remembers while it is inactive. If either lies inside the view it is kept, so showing the
    // view again does not pull the user off the link.
    if (!isAncestorOf(QApplication::focusWidget()) && !isAncestorOf(window()->focusWidget())) continue_->setFocus();
}

// Wrapped labels make the layout's height depend on its width, so the height is asked for at the
// one width the view can have.
QSize WelcomeView::sizeHint() const { return {viewWidth, heightForWidth(viewWidth)}; }

QSize WelcomeView::minimumSizeHint() const { return sizeHint(); }

QWidget* WelcomeView::point(const QString& symbol, const QString& title, const QString& text)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setTextFormat(Qt::PlainText);
    icon->setFixedWidth(26);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(symbolPixmap(symbol, 22, palette().color(QPalette::Highlight)));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = plainLabel(title, row);
    // Recorded so that applyFonts() can reach it; a heading left out would miss the bold weight.
    headings_.push_back(heading);
    auto* body = secondaryLabel(text, row);
    body->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(body);
    layout->addLayout(texts, 1);
    return row;
}

// Texts made here get their colour later, when applyColours() walks the list, so a label added
// after construction needs that call again.
QLabel* WelcomeView::secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    secondary_.push_back(label);
    return label;
}

// The title, headings, link and caption are sized from the view's font, so they follow the
// system font when it changes.
void WelcomeView::applyFonts()
{
    // Sizes start from the view's font and not the label's current one, so repeated calls do not
    // compound: with a 10 point font the title is 15 points each time.
    title_->setFont(scaled(font(), 1.5, QFont::DemiBold));
    for (auto* heading : headings_) heading->setFont(scaled(font(), 1.0, QFont::Bold));
    auto linkFont = font();
    linkFont.setUnderline(true);
    privacy_->setFont(linkFont);
    caption_->setFont(scaled(font(), 0.85, QFont::Normal));
}

// Secondary texts and the link follow the palette the view is drawn in, light or dark, and
// stay as legible as body text in either.
void WelcomeView::applyColours()
{
    for (auto* label : secondary_) {
        // A fresh palette with one role set overrides only that role; the label goes on inheriting
        // the others from its parent.
        QPalette own;
        own.setColor(QPalette::WindowText, Brand::secondaryText(palette()));
        label->setPalette(own);
    }
    QPalette link;
    link.setColor(QPalette::ButtonText, Brand::linkText(palette()));
    privacy_->setPalette(link);
}

void WelcomeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive during construction. The caption is assigned after the title and
    // the link, so once it is set everything the two functions touch exists.
    if (!caption_) return;
    if (event->type() == QEvent::PaletteChange) applyColours();
    if (event->type() == QEvent::FontChange) applyFonts();
}

QUrl WelcomeView::privacyPolicy() { return WebLinks::privacyPolicy(); }

} // namespace Brevitor
