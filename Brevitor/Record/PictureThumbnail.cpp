#include "Brevitor/Record/PictureThumbnail.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "Brevitor/Shell/Looks.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brevitor {

PictureThumbnail::PictureThumbnail(std::filesystem::path url, QWidget* parent)
    : QWidget(parent)
    , url_(std::move(url))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PictureThumbnail::setUrl(std::filesystem::path url)
{
    if (url == url_) return;
    url_ = std::move(url);
    if (isVisible()) load();
}

QThreadPool& PictureThumbnail::decoders()
{
    // Owned by the application, so that its end waits for the decodings still running; every
    // result reaches the GUI thread through it.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
        pool->setThreadPriority(QThread::LowPriority);
    }
    return *pool;
}

namespace {

// A picture file up to this size is read at once, so the JPEG reader hands the decoder the whole
// file in place of reading it 4 KB at a time; a larger one is read as the decoding goes.
constexpr qint64 wholeFileBytes = qint64(16) << 20;

// The whole regular file at `descriptor`, or nothing when it can't be read.
std::optional<QByteArray> readWhole(int descriptor, qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype read = 0;
    while (read < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + read, std::size_t(bytes.size() - read));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break; // the file shrank meanwhile
        read += got;
    }
    bytes.truncate(read);
    return bytes;
}

} // namespace

std::optional<QImage> PictureThumbnail::thumbnail(const std::filesystem::path& url)
{
    // Opened without waiting and checked on the open descriptor: a FIFO or a device at the path
    // (or put there after a check of the path) never holds a decoding thread.
    const int descriptor = ::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        ::close(descriptor);
        return std::nullopt;
    }
    QBuffer buffer;
    QFile file;
    QIODevice* device = nullptr;
    if (status.st_size <= wholeFileBytes) {
        auto bytes = readWhole(descriptor, status.st_size);
        ::close(descriptor);
        if (!bytes || bytes->isEmpty()) return std::nullopt;
        buffer.setData(std::move(*bytes));
        if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
        device = &buffer;
    } else {
        if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(descriptor);
            return std::nullopt;
        }
        device = &file;
    }
    QImageReader reader(device);
    reader.setAutoTransform(true);
    // The fast inverse transform: a thumbnail 110 high shows no difference, and decoding takes
    // well under the time of the full picture.
    reader.setQuality(49);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()) return std::nullopt;
    if (qint64(declared.width()) * declared.height() > maxDeclaredPixels) return std::nullopt;
    const int longer = std::max(declared.width(), declared.height());
    if (longer > maxPixelSize) {
        // The JPEG reader decodes at the strongest of the decoder's own reductions (by eighths)
        // that still covers this size, then takes one cheap step down to it.
        const double factor = double(maxPixelSize) / longer;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(declared.width() * factor))),
            std::max(1, int(std::lround(declared.height() * factor)))));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

void PictureThumbnail::load()
{
    requested_ = url_;
    const QPointer<PictureThumbnail> guard(this);
    auto& pool = decoders();
    pool.start([guard, url = url_, context = &pool] {
        auto image = thumbnail(url);
        MainThread::post(context, [guard, url, image = std::move(image)]() mutable {
            if (guard) guard->store(url, image ? std::move(*image) : QImage());
        });
    });
}

void PictureThumbnail::store(const std::filesystem::path& url, QImage image)
{
    // A result for a url the view no longer shows is dropped.
    if (url != url_) return;
    const QSize before = sizeHint();
    image_ = std::move(image);
    if (sizeHint() != before) updateGeometry();
    update();
    emit loaded();
}

void PictureThumbnail::setFocusShown(bool shown)
{
    if (shown == focusShown_) return;
    focusShown_ = shown;
    update();
}

QSize PictureThumbnail::sizeHint() const
{
    const double aspect = image_.isNull() ? 16.0 / 9.0 : double(image_.width()) / image_.height();
    return {std::max(1, int(std::lround(thumbnailHeight * aspect))), thumbnailHeight};
}

void PictureThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (requested_ != url_) load();
}

void PictureThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.save();
    painter.setClipPath(shape);
    if (image_.isNull())
        painter.fillRect(frame, Looks::quaternary(palette()));
    else
        painter.drawImage(frame, image_);
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    if (focusShown_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.drawRoundedRect(frame.adjusted(1.5, 1.5, -1.5, -1.5), cornerRadius - 1.5, cornerRadius - 1.5);
    } else {
        painter.setPen(QPen(Looks::separator(palette()), 1));
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }
}

} // namespace Brevitor
