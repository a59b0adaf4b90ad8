#pragma once

// What the summary views' tests share: the views read back as lines of text, and picture files
// made at test time, sound or broken in chosen ways.

#include "Brevitor/Record/PictureStrip.h"
#include "Brevitor/Record/PictureThumbnail.h"
#include "Brevitor/Record/SelectableText.h"
#include "Brevitor/Record/SymbolLabel.h"
#include "Brevitor/Record/TimedRows.h"

#include <QBuffer>
#include <QImage>
#include <QImageIOHandler>
#include <QLabel>
#include <QLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace Brevitor::Testing {

// The text as the document holds it, its semibold runs between ⟨ and ⟩.
inline QString marked(const QTextEdit* text)
{
    QString out;
    const QTextDocument* document = text->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) out += u'\n';
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const bool semibold = fragment.fragment().charFormat().fontWeight() >= QFont::DemiBold;
            const QString piece = fragment.fragment().text();
            out += semibold ? QStringLiteral("⟨") + piece + QStringLiteral("⟩") : piece;
        }
    }
    return out;
}

inline QString times(const std::vector<NotePicture>& pictures)
{
    QStringList all;
    for (const auto& picture : pictures)
        all << QString::number(picture.time);
    return all.join(u' ');
}

inline void describe(const QWidget* widget, QStringList& lines);

inline void describe(const QLayout* layout, QStringList& lines)
{
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (item->widget())
            describe(item->widget(), lines);
        else if (item->layout())
            describe(item->layout(), lines);
    }
}

// One line per thing the user reads, in layout order: "name: text" for a text, "row m:ss | text
// | picture times" for a timed row, "strip: times" for a strip, headings and attendees with their
// symbol, items with their time.
inline void describe(const QWidget* widget, QStringList& lines)
{
    if (widget->isHidden() && widget->parentWidget() && widget->parentWidget()->isVisible()) return;
    if (const auto* rows = qobject_cast<const TimedRows*>(widget)) {
        for (const auto& parts : rows->parts()) {
            QString line = QStringLiteral("row ") + parts.time->text() + QStringLiteral(" | ") + marked(parts.text);
            if (parts.strip) line += QStringLiteral(" | ") + times(parts.strip->pictures());
            lines << line;
        }
        return;
    }
    if (const auto* strip = qobject_cast<const PictureStrip*>(widget)) {
        lines << QStringLiteral("strip: ") + times(strip->pictures());
        return;
    }
    if (const auto* text = qobject_cast<const SelectableText*>(widget)) {
        lines << widget->objectName() + QStringLiteral(": ") + marked(text);
        return;
    }
    const QString name = widget->objectName();
    if (name == u"attendees" || (widget->layout() && widget->findChild<QLabel*>(QStringLiteral("heading")))) {
        // A symbol and its text on one line.
        const auto* symbol = widget->findChild<SymbolLabel*>();
        const auto* heading = widget->findChild<QLabel*>(QStringLiteral("heading"));
        if (name == u"attendees") {
            lines << QStringLiteral("attendees: ") + symbol->symbol() + u' '
                    + marked(widget->findChild<SelectableText*>());
            return;
        }
        if (heading && heading->parentWidget() == widget) {
            lines << QStringLiteral("heading: ") + (symbol ? symbol->symbol() + u' ' : QString()) + heading->text();
            return;
        }
    }
    if (name == u"section") {
        // The heading, then "item: text | time" per item.
        const QLayout* stack = widget->layout();
        for (int index = 0; index < stack->count(); ++index) {
            QLayoutItem* item = stack->itemAt(index);
            if (item->widget()) {
                describe(item->widget(), lines);
                continue;
            }
            QLayout* line = item->layout();
            QString text, time;
            for (int part = 0; part < line->count(); ++part) {
                const QWidget* piece = line->itemAt(part)->widget();
                if (const auto* words = qobject_cast<const SelectableText*>(piece)) text = marked(words);
                if (piece && piece->objectName() == u"time") time = static_cast<const QLabel*>(piece)->text();
            }
            lines << QStringLiteral("item: ") + text + (time.isEmpty() ? QString() : QStringLiteral(" | ") + time);
        }
        return;
    }
    if (widget->layout()) describe(widget->layout(), lines);
}

inline QStringList describe(const QWidget& widget)
{
    QStringList lines;
    describe(&widget, lines);
    return lines;
}

// A JPEG of `size` with a gradient in it; with a transformation other than none, an orientation
// tag in the file says how to turn it.
inline std::filesystem::path writePicture(const std::filesystem::path& path, QSize size,
    QImageIOHandler::Transformation turn = QImageIOHandler::TransformationNone)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 128));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    if (turn == QImageIOHandler::TransformationRotate90) {
        // APP1 "Exif" with one entry: orientation 6, turned a quarter clockwise.
        const char exif[] = "\xFF\xE1\x00\x22"
                            "Exif\0\0"
                            "II\x2A\x00\x08\x00\x00\x00"
                            "\x01\x00"
                            "\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
                            "\x00\x00\x00\x00";
        jpeg.insert(2, QByteArray(exif, sizeof(exif) - 1));
    }
    std::ofstream(path, std::ios::binary).write(jpeg.constData(), jpeg.size());
    return path;
}

inline std::string bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first `length` bytes of `from`.
inline void cutCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::size_t length)
{
    const std::string bytes = bytesOf(from).substr(0, length);
    std::ofstream(to, std::ios::binary) << bytes;
}

// `from` with its frame header declaring `width` × `height` pixels.
inline void declareSize(const std::filesystem::path& from, const std::filesystem::path& to, int width, int height)
{
    std::string bytes = bytesOf(from);
    const auto frame = bytes.find("\xFF\xC0");
    if (frame != std::string::npos) {
        bytes[frame + 5] = char(height >> 8);
        bytes[frame + 6] = char(height & 0xFF);
        bytes[frame + 7] = char(width >> 8);
        bytes[frame + 8] = char(width & 0xFF);
    }
    std::ofstream(to, std::ios::binary) << bytes;
}

// Holds every thread of the thumbnails' pool until released, so that decodings queue behind.
class PoolHold {
public:
    PoolHold()
    {
        for (int thread = 0; thread < PictureThumbnail::decoders().maxThreadCount(); ++thread)
            PictureThumbnail::decoders().start([this] {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return open_; });
            });
    }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;
    ~PoolHold() { release(); }

    void release()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
        PictureThumbnail::decoders().waitForDone();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

// `count` words of a made-up paragraph.
inline QString longWords(int count)
{
    QStringList words;
    for (int word = 0; word < count; ++word)
        words << QStringLiteral("word%1").arg(word);
    return words.join(u' ');
}

} // namespace Brevitor::Testing
