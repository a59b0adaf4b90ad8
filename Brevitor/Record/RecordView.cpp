/*
 * Builds the summarizing section as a stack of five pages: choosing a source, ready to start,
 * recording, finishing and result. The model drives it: its signals reach showPhase and the
 * refresh methods, which copy the model's state into the widgets, while buttons, shortcuts, the
 * file dialog and drops only call back into the model. showPhase picks the page, enables that
 * page's keys, runs the badge's timer and fades the new page in. The constructor must build all
 * pages, the highlight, the fade and the timer before its first refresh, because the refresh
 * methods use them without null checks.
 */
#include "Brevitor/Record/RecordView.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Record/Chip.h"
#include "Brevitor/Record/FinishingView.h"
#include "Brevitor/Record/NoticeCard.h"
#include "Brevitor/Record/QualityPicker.h"
#include "Brevitor/Record/RecordResultView.h"
#include "Brevitor/Record/RecordingBadge.h"
#include "Brevitor/Record/RevealRow.h"
#include "Brevitor/Record/TabChooser.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BrandMark.h"
#include "Brevitor/Shell/BusyIndicator.h"
#include "Brevitor/Shell/LinkButton.h"
#include "Brevitor/Shell/Looks.h"
#include "Brevitor/Shell/TextStyles.h"
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/Transcript.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cstring>
#include <set>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// The red of a recording's start and stop buttons.
QColor recordRed(const QPalette& palette) { return Brand::isDark(palette) ? QColor(255, 69, 58) : QColor(230, 45, 35); }

// The big capsule buttons: the prominent ones filled with their tint (the accent colour unless
// told otherwise) with a white label, the default ones on the button colour. The symbol and the
// tint are kept as the properties "symbol" and "tint".
class CapsuleButton final : public QPushButton {
public:
    CapsuleButton(bool prominent, QWidget* parent)
        : QPushButton(parent)
        , prominent_(prominent)
    {
        setCursor(Qt::PointingHandCursor);
        // In a dialog an auto-default button would answer Return by itself. The view gives that
        // key its meaning through shortcuts, one set for each page.
        setAutoDefault(false);
    }

    // The accessible name follows the text, so a button that changes its role, such as pause and
    // resume, is also announced correctly. updateGeometry is needed because sizeHint depends on
    // the text's width.
    void setLabel(const QString& text, const QString& symbol)
    {
        setText(text);
        setAccessibleName(text);
        setProperty("symbol", symbol);
        updateGeometry();
        update();
    }
    // None: the accent colour.
    void setTint(std::optional<QColor> tint)
    {
        // Only the prominent style is filled with the tint; a default button stores it without
        // painting it.
        tint_ = tint;
        setProperty("tint", tint ? *tint : palette().color(QPalette::Highlight));
        update();
    }
    void setLabelFont(const QFont& font)
    {
        setFont(font);
        updateGeometry();
    }
    void setPadding(int x, int y)
    {
        paddingX_ = x;
        paddingY_ = y;
        updateGeometry();
    }
    // The floor applies to the whole capsule with its padding, not to the label alone. With 110, a
    // short and a slightly longer label give buttons of equal width.
    void setMinimumContentWidth(int width) { minimumWidth_ = width; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The symbol is a square as tall as a line of the font, so it grows with the text. For a
        // text 100 wide in a font 20 high with padding 10 and 4, the width is 100 + 20 + 8 + 2 *
        // 28 = 184 and the height 20 + 2 * 14 = 48.
        const int symbol = metrics.height();
        // Extra large: a generous capsule around the label.
        const int width = metrics.horizontalAdvance(text()) + symbol + 8 + 2 * (paddingX_ + 18);
        const int height = metrics.height() + 2 * (paddingY_ + 10);
        return {std::max(width, minimumWidth_), height};
    }
    // The minimum equals the hint, so a layout short of room does not squeeze the capsule until
    // its label is cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // One pixel is kept free on each side, so that the antialiased edge and the outline are
        // not cut off by the widget's border. Half the height as radius makes the ends full
        // semicircles.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = box.height() / 2;
        QColor fill
            = prominent_ ? tint_.value_or(palette().color(QPalette::Highlight)) : palette().color(QPalette::Button);
        QColor label = prominent_ ? QColor(Qt::white) : palette().color(QPalette::ButtonText);
        if (isDown()) fill = fill.darker(120);
        if (!isEnabled()) {
            fill.setAlphaF(0.45f);
            label.setAlphaF(0.6f);
        }
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        painter.fillPath(path, fill);
        if (!prominent_) {
            painter.setPen(QPen(Looks::separator(palette()), 1));
            painter.drawPath(path);
        }
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight).lighter(130), 2));
            painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
        }
        const QFontMetrics metrics(font());
        const int side = metrics.height();
        const int textWidth = metrics.horizontalAdvance(text());
        // Symbol, gap and text are centred as one group, with the same measures as in sizeHint. In
        // the 184 wide example the group is 20 + 8 + 100 = 128 wide and starts at 28, which is the
        // padding of 10 + 18 again. A button stretched wider by its layout only gains room at both
        // ends.
        const int total = side + 8 + textWidth;
        const int left = (width() - total) / 2;
        const QRect symbolBox(left, (height() - side) / 2, side, side);
        // The icon is made anew with the label colour at each painting, so it follows the look and
        // the dimmed state together with the text.
        Looks::icon(property("symbol").toString(), label).paint(&painter, symbolBox);
        painter.setPen(label);
        painter.setFont(font());
        painter.drawText(
            QRect(symbolBox.right() + 8, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool prominent_;
    std::optional<QColor> tint_;
    int paddingX_ = 0;
    int paddingY_ = 0;
    int minimumWidth_ = 0;
};

// "Change" and "Use everything": callout at medium weight on a thin, light capsule over the
// preview.
class MaterialButton final : public QPushButton {
public:
    MaterialButton(const QString& text, QWidget* parent)
        : QPushButton(text, parent)
    {
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setAutoDefault(false);
        setFont(TextStyles::weighted(Looks::font(Looks::TextStyle::callout), QFont::Medium));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // These amounts are the whole padding: 12 on the left and right, 6 above and below.
        // paintEvent only centres the text in the rectangle, so changing them is enough to resize
        // the capsule.
        return {metrics.horizontalAdvance(text()) + 20 + 4, metrics.height() + 10 + 2};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = Brand::isDark(palette());
        // The fill is partly transparent and lets the picture show through. Its colour and the
        // text's are chosen together by the look, so they must be changed as a pair to stay
        // legible.
        QColor fill = dark ? QColor(60, 60, 64, 200) : QColor(250, 250, 252, 210);
        if (isDown()) fill = fill.darker(115);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(path, fill);
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawPath(path);
        }
        painter.setPen(dark ? QColor(240, 240, 240) : QColor(30, 30, 32));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The preview box: black at 90 % on a rounded rectangle (radius 16) with a soft shadow, the
// picture fitted inside it (inset 4, clipped at radius 12), or a white spinner while there is
// none. Overlays sit in its corners, 12 in from its edges.
class SnapshotBox final : public QWidget {
public:
    // These margins belong to the widget but lie outside the black box, and hold the shadow. A
    // widget cannot paint beyond its own rectangle, so they must be at least as large as the
    // shadow's reach. The fixed height is therefore 240 + 4 + 16 = 260.
    static constexpr int shadowSide = 10;
    static constexpr int shadowTop = 4;
    static constexpr int shadowBottom = 16;
    static constexpr int boxHeight = 240;

    explicit SnapshotBox(QWidget* parent)
        : QWidget(parent)
        , spinner_(new BusyIndicator(QSize(28, 28), this))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedHeight(boxHeight + shadowTop + shadowBottom);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QPalette white = spinner_->palette();
        white.setColor(QPalette::ButtonText, Qt::white);
        spinner_->setPalette(white);
    }

    // No picture gives a null image, which makes paintEvent stop after the black ground, and shows
    // the spinner instead. The two are switched here together, so the spinner never covers a
    // picture.
    void setPicture(const std::optional<Image>& picture)
    {
        image_ = picture ? RecordView::imageOf(*picture) : QImage();
        spinner_->setVisible(!picture);
        setProperty("hasPicture", bool(picture));
        update();
    }
    const QImage& image() const { return image_; }
    // Setting an overlay does not position it; that happens at the next place(), from a resize or
    // from a caller. The overlays are held in QPointers, so one that has been deleted is skipped
    // rather than used.
    void setTopLeft(QWidget* overlay) { topLeft_ = overlay; }
    void setBottomLeft(QWidget* overlay) { bottomLeft_ = overlay; }
    QRect box() const { return rect().adjusted(shadowSide, shadowTop, -shadowSide, -shadowBottom); }
    // Must be called again whenever an overlay's content changes size, since no layout manages the
    // corners. adjustSize comes before the move because the bottom overlay's position depends on
    // its new height.
    void place()
    {
        const QRect inner = box().adjusted(12, 12, -12, -12);
        spinner_->move(box().center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
        if (topLeft_) {
            topLeft_->adjustSize();
            topLeft_->move(inner.topLeft());
        }
        if (bottomLeft_) {
            bottomLeft_->adjustSize();
            // QRect's bottom() is the last row inside the rectangle, hence the 1. With a bottom of
            // 231 and an overlay 30 high, its top goes to 202 and its last row is again 231.
            bottomLeft_->move(inner.left(), inner.bottom() - bottomLeft_->height() + 1);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = this->box();
        // The shadow: black at 18 %, 6 down, spread over about 14.
        for (int step = 7; step >= 1; --step) {
            // Seven faint layers lie on top of each other, largest first, so the shade is densest
            // near the box and thins outwards. The largest has grow 14: it reaches 7 beyond each
            // side, 7 + 6 = 13 below and 7 - 6 = 1 above, which fits the margins of 10, 16 and 4.
            // Each layer has an alpha of int(6.56) = 6.
            QPainterPath shade;
            const qreal grow = step * 2;
            shade.addRoundedRect(
                box.adjusted(-grow / 2, -grow / 2 + 6, grow / 2, grow / 2 + 6), 16 + grow / 2, 16 + grow / 2);
            painter.fillPath(shade, QColor(0, 0, 0, int(0.18 * 255 / 7)));
        }
        QPainterPath ground;
        ground.addRoundedRect(box, 16, 16);
        painter.fillPath(ground, QColor(0, 0, 0, int(0.9 * 255)));
        if (image_.isNull()) return;
        const QRectF inside = box.adjusted(4, 4, -4, -4);
        // The picture keeps its proportions and the black ground fills the rest. In a box 392 wide
        // the inside is 384 by 232; a 1920 by 1080 picture becomes 384 by 216 and is centred with
        // 8 free above and below. The clip follows this fitted rectangle, so the picture's own
        // corners are rounded even when it does not fill the inside.
        QSizeF fitted = QSizeF(image_.size()).scaled(inside.size(), Qt::KeepAspectRatio);
        const QRectF target(inside.center().x() - fitted.width() / 2, inside.center().y() - fitted.height() / 2,
            fitted.width(), fitted.height());
        QPainterPath clip;
        clip.addRoundedRect(target, 12, 12);
        painter.setClipPath(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image_);
    }

private:
    BusyIndicator* spinner_;
    QImage image_;
    QPointer<QWidget> topLeft_;
    QPointer<QWidget> bottomLeft_;
};

// The file types the importer offers: every audio and video type the MIME database knows.
QString mediaNameFilter()
{
    // Several MIME types can share a pattern; the set keeps each one once and gives the filter a
    // stable, sorted order.
    std::set<QString> patterns;
    for (const auto& type : QMimeDatabase().allMimeTypes()) {
        const auto name = type.name();
        if (!name.startsWith(QLatin1String("audio/")) && !name.startsWith(QLatin1String("video/"))) continue;
        for (const auto& pattern : type.globPatterns())
            patterns.insert(pattern);
    }
    QStringList list(patterns.begin(), patterns.end());
    return QStringLiteral("Audio and video (%1)").arg(list.join(QLatin1Char(' ')));
}

// The returned function opens the dialog and comes back at once; the answer arrives later, from
// the event loop. It gives one answer per dialog, with no file for a cancelled pick or a URL that
// is not local. pickFile depends on an answer in every case, because only that lets the next pick
// begin.
RecordView::FileImporter systemImporter()
{
    return [](QWidget* parent, RecordView::ImporterAnswer answer) {
        auto* dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(mediaNameFilter());
        // Both handlers need the same flag and outlive this call, so it is shared on the heap. A
        // selection sets it, and the finished handler then stays silent; closing the dialog
        // without a selection leaves it false, and the finished handler reports no file.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::urlSelected, dialog, [answer, answered](const QUrl& url) {
            *answered = true;
            if (url.isLocalFile())
                answer(std::filesystem::path(url.toLocalFile().toStdString()));
            else
                answer(std::nullopt);
        });
        QObject::connect(dialog, &QDialog::finished, dialog, [answer, answered] {
            if (!*answered) answer(std::nullopt);
        });
        dialog->open();
    };
}

// The chips over the preview sit on its dark ground in either look: light text keeps them legible.
void overPreview(QWidget* chip)
{
    QPalette palette = chip->palette();
    palette.setColor(QPalette::WindowText, QColor(245, 245, 247));
    chip->setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // A label normally guesses whether its text is rich text. Plain text is forced so that
    // characters such as angle brackets are shown as they are and not read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The notice banner of the choosing and ready layouts: the notice's text beside a warning
// triangle in the warning colour, on orange at 14 % in a rounded rectangle, at most 440 wide.
class RecordView::Banner final : public QWidget {
public:
    explicit Banner(QWidget* parent)
        : QWidget(parent)
        , icon_(new QLabel(this))
        , text_(plainLabel({}, this))
    {
        setMaximumWidth(440);
        text_->setWordWrap(true);
        text_->setAlignment(Qt::AlignCenter);
        text_->setFont(Looks::font(Looks::TextStyle::callout));
        // Makes the wrapped text's size hint its minimum height, so that the column's stretches
        // give way before the notice's lines do.
        text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 9, 14, 9);
        row->setSpacing(6);
        row->addWidget(icon_, 0, Qt::AlignTop);
        row->addWidget(text_, 1);
        hide();
    }

    void setNotice(const std::optional<Notice>& notice)
    {
        // Linux has no privacy settings to open: the microphone notice has no button here.
        setVisible(notice.has_value());
        const QString text = notice ? QString::fromStdString(notice->text()) : QString();
        text_->setText(text);
        setAccessibleName(text);
        applyLooks();
    }
    QLabel* textLabel() const { return text_; }

    void applyLooks()
    {
        const QColor colour = Brand::warning(palette());
        const int side = QFontMetrics(text_->font()).height();
        // The triangle is drawn as a pixmap as high as a line of the text, at the screen's pixel
        // ratio so that it stays sharp. A pixmap does not follow the palette, so it has to be made
        // again when the look changes.
        icon_->setPixmap(Looks::icon(QStringLiteral("exclamationmark.triangle.fill"), colour)
                             .pixmap(QSize(side, side), devicePixelRatioF()));
        QPalette labelPalette = text_->palette();
        labelPalette.setColor(QPalette::WindowText, colour);
        text_->setPalette(labelPalette);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(path, QColor(255, 149, 0, int(0.14 * 255)));
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // applyLooks sets the palette of the text label and not of the banner itself, so it does
        // not bring this event back to the banner and cause a loop.
        if (event->type() == QEvent::PaletteChange) applyLooks();
    }

private:
    QLabel* icon_;
    QLabel* text_;
};

// The drop highlight over the whole section; it takes no clicks.
class RecordView::Highlight final : public QWidget {
public:
    explicit Highlight(RecordView& view)
        : QWidget(&view)
        , view_(view)
    {
        // The highlight covers every page, so without this attribute it would take the clicks
        // meant for the buttons below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The state is read from the view at each painting and not stored here. Whoever changes
        // the drop target or the phase must therefore call update() on the highlight. A drag
        // during a recording is a drop target but shows nothing, since no file is accepted then.
        if (!view_.isDropTarget() || !view_.acceptsFiles()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Stroked along the inside of the inset rectangle.
        const qreal half = highlightLine / 2;
        const QRectF box = QRectF(rect()).adjusted(
            highlightInset + half, highlightInset + half, -highlightInset - half, -highlightInset - half);
        painter.setPen(QPen(palette().color(QPalette::Highlight), highlightLine));
        painter.drawRoundedRect(box, highlightRadius - half, highlightRadius - half);
    }

private:
    RecordView& view_;
};

QImage RecordView::imageOf(const Image& picture)
{
    // BGRA bytes are Qt's 32-bit RGB on this little-endian machine; the kit's pictures are opaque.
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    // QImage needs the data and each row to start on a 4-byte boundary to use foreign memory. A
    // picture 5 wide with 24 bytes per row can be wrapped without copying; with 22 bytes per row,
    // 22 % 4 = 2 and the rows are copied below.
    if (picture.bytesPerRow() % 4 == 0 && reinterpret_cast<std::uintptr_t>(picture.row(0)) % 4 == 0) {
        // The wrapping image does not own its bytes. This handle travels with it and is deleted by
        // the cleanup function once the last QImage sharing the data is gone, so it must not be
        // freed anywhere else.
        auto* held = new Image::Pixels(picture.pixels());
        return QImage(
            picture.row(0), picture.width(), picture.height(), qsizetype(picture.bytesPerRow()), QImage::Format_RGB32,
            [](void* pixels) { delete static_cast<Image::Pixels*>(pixels); }, held);
    }
    QImage copy(picture.width(), picture.height(), QImage::Format_RGB32);
    // Copied row by row because the strides differ: only the width * 4 bytes of pixels are taken,
    // and the padding at the end of a source row is left out.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(copy.scanLine(y), picture.row(y), std::size_t(picture.width()) * 4);
    return copy;
}

// The box comes without overlays and belongs to the given parent. It is returned as a plain
// QWidget because its class is known only inside this file.
QWidget* RecordView::snapshot(const std::optional<Image>& picture, QWidget* parent)
{
    auto* box = new SnapshotBox(parent);
    box->setPicture(picture);
    return box;
}

RecordView::RecordView(RecordModel& model, FeedbackModel* feedback, ViewClock clock, QWidget* parent)
    : QWidget(parent)
    , importer(systemImporter())
    , model_(model)
    , feedback_(feedback)
    , clock_(std::move(clock))
{
    setAcceptDrops(true);
    setMinimumSize(460, 480);
    setAccessibleName(QStringLiteral("Summarize"));

    stack_ = new QStackedLayout;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 8, 24, 22);
    outer->addLayout(stack_);

    buildChoosing();
    buildReady();
    buildRecording();
    finishingView_ = new FinishingView(model_, clock_, this);
    finishing_ = finishingView_;
    resultView_ = new RecordResultView(model_, feedback_, resultTab_, this);
    done_ = resultView_;
    // The stack makes the first widget added its current one, so the choosing page is current
    // before any phase has been shown. showPhase therefore tests shownPhase_ as well as the
    // current page.
    for (auto* layout : {choosing_, ready_, recording_, finishing_, done_})
        stack_->addWidget(layout);

    // Created after the pages and raised, so that it lies above them. It is not in any layout;
    // resizeEvent keeps it as large as the view.
    highlight_ = new Highlight(*this);
    highlight_->raise();

    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(220);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The animation knows nothing of the page it fades: it acts on whichever is current, and
        // does nothing if that page has no opacity effect.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(stack_->currentWidget()->graphicsEffect()))
            effect->setOpacity(value.toDouble());
    });
    // Removing the effect also deletes it. From then on the page is painted directly again instead
    // of through an offscreen picture.
    connect(fade_, &QVariantAnimation::finished, this, [this] { stack_->currentWidget()->setGraphicsEffect(nullptr); });

    badgeTicks_ = clock_.ticks->repeating(0.5, [this] { tickBadge(); });

    connect(&model_, &RecordModel::phaseChanged, this, [this] { showPhase(); });
    connect(&model_, &RecordModel::noticeChanged, this, [this] { refreshNotice(); });
    for (const auto signal : {&RecordModel::qualityChanged, &RecordModel::videoAreaChanged})
        connect(&model_, signal, this, [this] {
            refreshReady();
            refreshRecording();
        });
    for (const auto signal : {&RecordModel::sourceNameChanged, &RecordModel::fileChanged, &RecordModel::browserChanged})
        connect(&model_, signal, this, [this] { refreshReady(); });
    connect(&model_, &RecordModel::previewChanged, this, [this] {
        static_cast<SnapshotBox*>(readyPreview_)->setPicture(model_.preview());
        static_cast<SnapshotBox*>(recordingPreview_)->setPicture(model_.preview());
    });

    // The signals above report only later changes, so the state the model already has is copied
    // once by hand. applyLooks comes last because it works on widgets and labels that the other
    // calls have filled.
    static_cast<SnapshotBox*>(readyPreview_)->setPicture(model_.preview());
    static_cast<SnapshotBox*>(recordingPreview_)->setPicture(model_.preview());
    refreshReady();
    refreshRecording();
    refreshNotice();
    showPhase();
    applyLooks();
}

RecordView::~RecordView() = default;

void RecordView::buildChoosing()
{
    choosing_ = new QWidget(this);
    auto* column = new QVBoxLayout(choosing_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addStretch(1);
    column->addWidget(new BrandMark(56, choosing_), 0, Qt::AlignHCenter);

    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    title_ = plainLabel(chooseTitle, choosing_);
    title_->setFont(TextStyles::weighted(Looks::font(Looks::TextStyle::title), QFont::DemiBold));
    title_->setAlignment(Qt::AlignCenter);
    text_ = plainLabel(chooseText, choosing_);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    // Wrapped over several lines at most 360 wide, and never cut.
    text_->setFixedWidth(360);
    words->addWidget(title_, 0, Qt::AlignHCenter);
    words->addWidget(text_, 0, Qt::AlignHCenter);
    column->addLayout(words);

    auto* choose = new CapsuleButton(true, choosing_);
    choose->setLabelFont(Looks::font(Looks::TextStyle::headline));
    choose->setPadding(10, 4);
    choose->setLabel(chooseButtonText, QStringLiteral("macwindow.on.rectangle"));
    choose->setTint(std::nullopt);
    chooseButton_ = choose;
    connect(chooseButton_, &QPushButton::clicked, this, [this] { model_.choose(); });
    column->addWidget(chooseButton_, 0, Qt::AlignHCenter);

    auto* link = new LinkButton(fileLinkText, choosing_);
    link->setFont(Looks::font(Looks::TextStyle::callout));
    link->setAccessibleName(fileLinkText);
    fileLink_ = link;
    connect(fileLink_, &QPushButton::clicked, this, [this] { pickFile(); });
    column->addWidget(fileLink_, 0, Qt::AlignHCenter);

    choosingBanner_ = new Banner(choosing_);
    column->addWidget(choosingBanner_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(new QualityPicker(model_, true, false, choosing_));

    // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut. They
    // press the button rather than call the model, so a disabled button also stops its keys.
    chooseKey_ = new QShortcut(QKeySequence(Qt::Key_Return), choosing_);
    chooseEnterKey_ = new QShortcut(QKeySequence(Qt::Key_Enter), choosing_);
    openKey_ = new QShortcut(QKeySequence::Open, choosing_);
    for (auto* key : {chooseKey_, chooseEnterKey_})
        connect(key, &QShortcut::activated, this, [this] { chooseButton_->click(); });
    connect(openKey_, &QShortcut::activated, this, [this] { fileLink_->click(); });
}

void RecordView::buildReady()
{
    ready_ = new QWidget(this);
    auto* column = new QVBoxLayout(ready_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* box = new SnapshotBox(ready_);
    readyPreview_ = box;
    readyChips_ = new QWidget(box);
    auto* chips = new QHBoxLayout(readyChips_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    changeButton_ = new MaterialButton(changeText, readyChips_);
    chips->addWidget(changeButton_);
    box->setBottomLeft(readyChips_);
    connect(changeButton_, &QPushButton::clicked, this, [this] {
        // Changing stays with the kind of source there is: a file is replaced through the file
        // dialog, anything else through the model's chooser.
        if (model_.file())
            pickFile();
        else
            model_.choose();
    });
    column->addWidget(box);

    // Stays empty until refreshReady puts a tab chooser in it, and keeps that chooser's place
    // between the preview and the start button.
    tabSlot_ = new QVBoxLayout;
    tabSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(tabSlot_);

    // The label and tint are left out here because they depend on the source; refreshReady sets
    // them before the page is first shown.
    auto* start = new CapsuleButton(true, ready_);
    start->setLabelFont(TextStyles::weighted(Looks::font(Looks::TextStyle::title3), QFont::DemiBold));
    start->setPadding(0, 4);
    start->setMaximumWidth(220);
    startButton_ = start;
    connect(startButton_, &QPushButton::clicked, this, [this] { model_.start(); });
    column->addWidget(startButton_, 0, Qt::AlignHCenter);

    readyBanner_ = new Banner(ready_);
    column->addWidget(readyBanner_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    readyQuality_ = new QualityPicker(model_, true, false, ready_);
    column->addWidget(readyQuality_);

    startKey_ = new QShortcut(QKeySequence(Qt::Key_Return), ready_);
    startEnterKey_ = new QShortcut(QKeySequence(Qt::Key_Enter), ready_);
    for (auto* key : {startKey_, startEnterKey_})
        connect(key, &QShortcut::activated, this, [this] { startButton_->click(); });
}

void RecordView::buildRecording()
{
    recording_ = new QWidget(this);
    auto* column = new QVBoxLayout(recording_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* box = new SnapshotBox(recording_);
    recordingPreview_ = box;
    badge_ = new RecordingBadge(false, 0, box);
    box->setTopLeft(badge_);
    videoOverlay_ = new QWidget(box);
    auto* overlay = new QHBoxLayout(videoOverlay_);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->setSpacing(8);
    auto* onlyVideo = new Chip(onlyVideoText, QStringLiteral("rectangle.dashed"), videoOverlay_);
    overPreview(onlyVideo);
    overlay->addWidget(onlyVideo);
    useEverythingButton_ = new MaterialButton(useEverythingText, videoOverlay_);
    overlay->addWidget(useEverythingButton_);
    box->setBottomLeft(videoOverlay_);
    connect(useEverythingButton_, &QPushButton::clicked, this, [this] { model_.useEverything(); });
    column->addWidget(box);

    caption_ = plainLabel({}, recording_);
    caption_->setFont(Looks::font(Looks::TextStyle::callout));
    caption_->setAlignment(Qt::AlignCenter);
    column->addWidget(caption_);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addStretch(1);
    auto* pause = new CapsuleButton(false, recording_);
    pause->setMinimumContentWidth(110);
    pauseButton_ = pause;
    auto* stop = new CapsuleButton(true, recording_);
    stop->setMinimumContentWidth(110);
    stop->setLabel(stopText, QStringLiteral("stop.fill"));
    stop->setTint(recordRed(palette()));
    stopButton_ = stop;
    row->addWidget(pauseButton_);
    row->addWidget(stopButton_);
    row->addStretch(1);
    column->addLayout(row);
    connect(pauseButton_, &QPushButton::clicked, this, [this] { model_.togglePause(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { model_.stop(); });

    // The card takes the width there is, up to its own largest, in the middle.
    cardSlot_ = new QHBoxLayout;
    cardSlot_->setContentsMargins(0, 0, 0, 0);
    cardSlot_->addStretch(1);
    cardSlot_->addStretch(1);
    column->addLayout(cardSlot_);
    column->addStretch(1);

    // The space bar is the pause button's key: it pauses whatever has the focus, and never
    // presses a focused button instead (the shortcut takes the key before the button sees it).
    pauseKey_ = new QShortcut(QKeySequence(Qt::Key_Space), recording_);
    connect(pauseKey_, &QShortcut::activated, this, [this] { model_.togglePause(); });
    stopKey_ = new QShortcut(QKeySequence(Qt::Key_Return), recording_);
    stopEnterKey_ = new QShortcut(QKeySequence(Qt::Key_Enter), recording_);
    for (auto* key : {stopKey_, stopEnterKey_})
        connect(key, &QShortcut::activated, this, [this] { model_.stop(); });
}

// The single rule for when a file may be dropped, used by the drag moves, the drop and the
// highlight. The result page accepts one too, so a new file can follow a finished summary
// directly.
bool RecordView::acceptsFiles() const
{
    const auto phase = model_.phase();
    return phase == Phase::choosing || phase == Phase::ready || phase == Phase::done;
}

QWidget* RecordView::layoutFor(Phase phase) const
{
    switch (phase) {
    case Phase::choosing: return choosing_;
    case Phase::ready: return ready_;
    // Recording and paused share a page, so pausing and resuming never start a fade; only the
    // labels and the badge change.
    case Phase::recording:
    case Phase::paused: return recording_;
    case Phase::finishing: return finishing_;
    case Phase::done: return done_;
    }
    return choosing_;
}

QWidget* RecordView::currentLayout() const { return stack_->currentWidget(); }

// The recording page shows a notice as a card instead, so there, as on the finishing and result
// pages, the answer is null even while the model has a notice.
QWidget* RecordView::noticeBanner() const
{
    if (currentLayout() == choosing_) return choosingBanner_;
    if (currentLayout() == ready_) return readyBanner_;
    return nullptr;
}

bool RecordView::isFading() const { return fade_->state() == QAbstractAnimation::Running; }

void RecordView::showPhase()
{
    const auto phase = model_.phase();
    auto* layout = layoutFor(phase);
    // Return and Enter are bound on three pages in the same window. Only the current page's keys
    // are enabled, so one press cannot start and stop at once or be ambiguous. While finishing and
    // on the result page, all of these are off.
    chooseKey_->setEnabled(layout == choosing_);
    chooseEnterKey_->setEnabled(layout == choosing_);
    openKey_->setEnabled(layout == choosing_);
    startKey_->setEnabled(layout == ready_);
    startEnterKey_->setEnabled(layout == ready_);
    const bool running = layout == recording_;
    pauseKey_->setEnabled(running);
    stopKey_->setEnabled(running);
    stopEnterKey_->setEnabled(running);
    if (running) {
        // Going from recording to paused keeps the page, and the active check leaves the running
        // ticks alone instead of restarting them.
        if (!badgeTicks_->isActive()) badgeTicks_->start();
    } else {
        badgeTicks_->stop();
    }
    // Done before the page is switched, so that the recording page does not appear with the labels
    // or the time of an earlier state.
    refreshRecording();

    // The first call only selects the page, without a fade. After that, choosing to ready changes
    // the page and fades, while recording to paused leaves it and only stores the phase.
    if (layout != stack_->currentWidget() || !shownPhase_) {
        if (shownPhase_) {
            // Stopping an animation before its end does not emit finished, so the handler that
            // removes the effect does not run. It is removed by hand here; otherwise a page left
            // in mid-fade would still be half transparent when it came back.
            fade_->stop();
            if (auto* old = stack_->currentWidget()) old->setGraphicsEffect(nullptr);
            auto* effect = new QGraphicsOpacityEffect(layout);
            // The page is made invisible before it becomes current, so it does not flash at full
            // strength before the fade's first step.
            effect->setOpacity(0);
            layout->setGraphicsEffect(effect);
            stack_->setCurrentWidget(layout);
            fade_->start();
        } else {
            stack_->setCurrentWidget(layout);
        }
    }
    shownPhase_ = phase;
    // Once the section stops taking files, a drag over it shows nothing.
    highlight_->update();
}

void RecordView::refreshReady()
{
    const auto& file = model_.file();
    // The chips: the source, and a file's duration.
    auto* chips = static_cast<QHBoxLayout*>(readyChips_->layout());
    // The chips are built anew at each refresh. Deleting a widget also takes it out of its layout,
    // so the row holds only the change button when the new ones are inserted.
    for (auto* chip : sourceChips_)
        delete chip;
    sourceChips_.clear();
    const QString symbol = !file ? QStringLiteral("macwindow")
        : file->source.hasVideo  ? QStringLiteral("film")
                                 : QStringLiteral("waveform");
    sourceChips_.push_back(new Chip(QString::fromStdString(model_.sourceName()), symbol, readyChips_));
    if (file) {
        sourceChips_.push_back(new Chip(QString::fromStdString(Transcript::timestamp(file->source.duration)),
            QStringLiteral("clock"), readyChips_));
    }
    for (std::size_t at = 0; at < sourceChips_.size(); ++at) {
        // Inserting at the front keeps the change button last: for a file, the source is at 0, the
        // duration at 1 and the button at 2.
        chips->insertWidget(int(at), sourceChips_[at]);
        // Shown now, so that the row is measured with them.
        overPreview(sourceChips_[at]);
        sourceChips_[at]->show();
    }
    static_cast<SnapshotBox*>(readyPreview_)->place();

    const auto& browser = model_.browser();
    const bool wantsTabs = browser && !file;
    // An existing chooser is kept as long as its browser is the same, so refreshes for other
    // reasons do not rebuild it. The order of the tests matters: the browser is dereferenced only
    // when wantsTabs has shown that there is one.
    if (tabChooser_ && (!wantsTabs || tabChooser_->browser() != *browser)) {
        delete tabChooser_;
        tabChooser_ = nullptr;
    }
    if (wantsTabs && !tabChooser_) {
        tabChooser_ = new TabChooser(model_, *browser, ready_);
        tabSlot_->addWidget(tabChooser_);
    }

    auto* start = static_cast<CapsuleButton*>(startButton_);
    if (file) {
        start->setLabel(summarizeText, QStringLiteral("sparkles"));
        start->setTint(std::nullopt);
    } else {
        start->setLabel(startText, QStringLiteral("record.circle"));
        start->setTint(recordRed(palette()));
    }
    // A file without video can only be listened to. A source that is not a file always has a
    // picture to watch.
    readyQuality_->setCanWatch(file ? file->source.hasVideo : true);
    readyQuality_->setIsFile(file.has_value());
}

void RecordView::refreshRecording()
{
    const bool paused = model_.phase() == Phase::paused;
    static_cast<CapsuleButton*>(pauseButton_)
        ->setLabel(
            paused ? resumeText : pauseText, paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    const bool standard = model_.quality() == CaptureQuality::standard;
    caption_->setText(standard ? watchingCaption : listeningCaption);
    // The overlay speaks of the video area, which matters only when the picture is watched; while
    // only listening it stays hidden even if the model still has an area.
    videoOverlay_->setVisible(standard && model_.videoArea().has_value());
    badge_->setPaused(paused);
    tickBadge();
    // The overlay may just have been shown or hidden and the badge changed, so both corners are
    // measured again.
    static_cast<SnapshotBox*>(recordingPreview_)->place();
}

void RecordView::refreshNotice()
{
    const auto& notice = model_.notice();
    // Both banners are kept current whichever page is shown, so switching pages needs no notice
    // refresh.
    choosingBanner_->setNotice(notice);
    readyBanner_->setNotice(notice);
    if (notice) {
        if (noticeCard_) {
            // A notice that replaces another only changes the card's text; the card stays in place
            // and does not animate again.
            noticeCard_->setNotice(*notice);
        } else {
            // The card comes with a fade and a scale from 0.95 about its centre, and the stack
            // makes room for it with a spring (0.3 s, no bounce).
            noticeCard_ = new NoticeCard(*notice, model_);
            noticeCard_->setMaximumWidth(460);
            noticeRow_ = new RevealRow(noticeCard_, 0, 300, recording_);
            noticeRow_->setScaleFrom(0.95);
            // The row is hidden before it enters the slot and shown afterwards, so the reveal
            // starts from nothing and the page does not jump. The stretch of 100 against 1 on each
            // side gives the card nearly all the width there is.
            noticeRow_->setShown(false, false);
            cardSlot_->insertWidget(1, noticeRow_, 100);
            noticeRow_->setShown(true);
        }
    } else if (noticeCard_) {
        // It goes the same way, and is let go once it has.
        noticeCard_ = nullptr;
        RevealRow* leaving = std::exchange(noticeRow_, nullptr);
        leaving->setShown(false);
        // Without a running motion the finished signal would never come and the row would stay, so
        // it is deleted at once. Otherwise deleteLater is needed, because the signal comes from
        // the row's own animation, which must not be destroyed while it is emitting.
        if (leaving->isMoving())
            connect(leaving->motion(), &QAbstractAnimation::finished, leaving, &QObject::deleteLater);
        else
            delete leaving;
    }
}

void RecordView::tickBadge()
{
    // The time comes from the model and a monotonic clock, not from counting ticks, so late or
    // missed ticks do not add up to an error. The badge may get wider with more digits, hence the
    // new placing.
    badge_->setElapsed(model_.elapsed(clock_.clock->monotonic()));
    static_cast<SnapshotBox*>(recordingPreview_)->place();
}

void RecordView::pickFile()
{
    // One pick at a time: the flag is set until the importer answers, so a second click or
    // shortcut meanwhile opens no second dialog. A replacement for importer must therefore always
    // answer, with no file if need be.
    if (isPickingFile_ || !importer) return;
    isPickingFile_ = true;
    // The answer can come long after this call, even once the view is gone, so the callback holds
    // a guarded pointer and checks it first. The flag is cleared before the model opens the file.
    importer(this, [self = QPointer<RecordView>(this)](std::optional<std::filesystem::path> file) {
        if (!self) return;
        self->isPickingFile_ = false;
        // A failed or cancelled pick changes nothing.
        if (file) self->model_.open(*file);
    });
}

namespace {

// The local files a drag carries; web addresses and other URLs never count as files.
std::vector<std::filesystem::path> localFiles(const QMimeData* data)
{
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const auto& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

} // namespace

void RecordView::setDropTarget(bool targeted)
{
    if (isDropTarget_ == targeted) return;
    isDropTarget_ = targeted;
    highlight_->update();
}

void RecordView::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts local files in any phase and of any type, because Qt sends moves only to a widget
    // that accepted the enter. A recording that ends during the drag can then still make the view
    // a target. The phase is judged at each move, and the file type only at the drop.
    if (localFiles(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTarget(true);
}

void RecordView::dragMoveEvent(QDragMoveEvent* event)
{
    // While recording, paused or finishing, the section takes no file.
    if (acceptsFiles())
        event->acceptProposedAction();
    else
        event->ignore();
    // The phase can change while the drag hovers, and the highlight looks at it only when painted.
    highlight_->update();
}

void RecordView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTarget(false);
    event->accept();
}

void RecordView::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the highlight is cleared here, before the returns below.
    setDropTarget(false);
    const auto files = localFiles(event->mimeData());
    // Takes the first media file that is not a folder and leaves the others: a text file followed
    // by two recordings opens the first recording. A folder can have a name like a media file's,
    // hence the second test.
    const auto media = std::ranges::find_if(files, [](const std::filesystem::path& file) {
        return AudioExtractor::isMedia(file) && !QFileInfo(QString::fromStdString(file.string())).isDir();
    });
    // The phase is checked again because it can have changed since the last move. The ignore
    // action tells the drag's source that nothing was taken.
    if (media == files.end() || !acceptsFiles()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    model_.open(*media);
    event->acceptProposedAction();
}

void RecordView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    highlight_->setGeometry(rect());
    highlight_->raise();
}

void RecordView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyLooks changes the palettes of child widgets only, never the view's own, so it does not
    // lead back here. Font changes count because the explaining text's height is measured from its
    // font.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLooks();
}

void RecordView::applyLooks()
{
    // The label's width is fixed, so its height can be computed from the wrapped text and fixed
    // too. It has to be measured again for each new font, or the last lines could be cut.
    text_->setFixedHeight(text_->heightForWidth(text_->width()));
    QPalette secondary = text_->palette();
    secondary.setColor(QPalette::WindowText, Looks::secondary(palette()));
    text_->setPalette(secondary);
    caption_->setPalette(secondary);
    // The stop button's red was stored as a colour when it was set, so it does not follow the
    // palette by itself. The start button's red and the chips' colours are renewed by refreshReady
    // below.
    static_cast<CapsuleButton*>(stopButton_)->setTint(recordRed(palette()));
    refreshReady();
}

} // namespace Brevitor
