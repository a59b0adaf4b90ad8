#pragma once

#include <QImage>
#include <QWidget>

namespace Brevitor {

// The application's mark: a rounded indigo tile with a white viewfinder over lines of text.
class BrandMark : public QWidget {
    Q_OBJECT

public:
    explicit BrandMark(qreal size, QWidget* parent = nullptr);

    qreal markSize() const { return size_; }
    static qreal cornerRadius(qreal size) { return size * 0.225; }
    static qreal symbolSize(qreal size) { return size * 0.48; }

    // The mark alone, on a transparent ground.
    static QImage image(qreal size, qreal devicePixelRatio = 1);
    static void paint(QPainter& painter, const QRectF& square);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

} // namespace Brevitor
