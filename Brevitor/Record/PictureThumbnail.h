#pragma once

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <optional>

class QThreadPool;

namespace Brevitor {

// A kept picture as a small image, 110 high, its width following the picture's shape; a faint
// 16:9 placeholder until the picture is decoded, and for good when it can't be. Decoding runs on
// a small pool of lower-priority threads, started when the view is first shown and again when
// its url changes; the previous picture stays until the new one is ready.
class PictureThumbnail : public QWidget {
    Q_OBJECT

public:
    static constexpr int thumbnailHeight = 110;
    static constexpr qreal cornerRadius = 6;
    // The longest side, in pixels, of a decoded thumbnail.
    static constexpr int maxPixelSize = 440;
    // Pictures that declare more pixels than this are not decoded at all.
    static constexpr qint64 maxDeclaredPixels = qint64(16384) * 16384;

    explicit PictureThumbnail(std::filesystem::path url, QWidget* parent = nullptr);

    const std::filesystem::path& url() const { return url_; }
    void setUrl(std::filesystem::path url);
    // The decoded thumbnail; null while loading or when the file gave none.
    const QImage& image() const { return image_; }

    // The picture at `url` decoded for a thumbnail: its orientation applied, its longer side at
    // most maxPixelSize, made from the full picture at a reduced scale (never from a thumbnail
    // stored in the file). Nothing for anything but a readable regular file holding a picture:
    // a missing or empty file, a folder, a FIFO or a device (never opened in a way that could
    // wait) or a picture that declares more than maxDeclaredPixels. Any thread.
    static std::optional<QImage> thumbnail(const std::filesystem::path& url);

    // The pool the thumbnails are decoded on.
    static QThreadPool& decoders();

    // Draws the border in the highlight colour, for the button the thumbnail is the face of.
    void setFocusShown(bool shown);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A decoding's result was stored (an image, or nothing).
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void store(const std::filesystem::path& url, QImage image);

    std::filesystem::path url_;
    QImage image_;
    // The url whose decoding was started last; none before the first.
    std::optional<std::filesystem::path> requested_;
    bool focusShown_ = false;
};

} // namespace Brevitor
