#pragma once

#include "Brevitor/Record/NotePicture.h"

#include <QAbstractButton>
#include <QScrollArea>

#include <vector>

namespace Brevitor {

class PictureThumbnail;

// A line of clickable thumbnails, 8 apart, that scrolls sideways when it is wider than its room.
// A click opens the picture's file with its default application through the desktop; the
// outcome is not shown.
class PictureStrip : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int spacing = 8;

    // One picture: a plain button whose face is the thumbnail.
    class Item : public QAbstractButton {
    public:
        Item(NotePicture picture, QWidget* parent);
        const NotePicture& picture() const { return picture_; }
        PictureThumbnail* thumbnail() const { return thumbnail_; }
        QSize sizeHint() const override;

    protected:
        void paintEvent(QPaintEvent* event) override;
        void focusInEvent(QFocusEvent* event) override;
        void focusOutEvent(QFocusEvent* event) override;
        void resizeEvent(QResizeEvent* event) override;

    private:
        NotePicture picture_;
        PictureThumbnail* thumbnail_;
    };

    explicit PictureStrip(std::vector<NotePicture> pictures, QWidget* parent = nullptr);

    const std::vector<NotePicture>& pictures() const { return pictures_; }
    const std::vector<Item*>& items() const { return items_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    std::vector<NotePicture> pictures_;
    std::vector<Item*> items_;
};

} // namespace Brevitor
