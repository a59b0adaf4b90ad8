#pragma once

#include <QWidget>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace Brevitor {

// The brand mark of the finishing screen, 60 points, breathing: its glow in the brand colour
// swells and fades and the mark grows a little and back, 1.6 s each way, for as long as it is
// shown. While Reduce Motion is on it stands still with a faint glow. The mark grows inside its
// own fixed frame, so the views around it never move.
class BreathingMark : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal markSize = 60;

    // One phase of the breath.
    struct Glow {
        qreal shadowOpacity;
        qreal shadowRadius;
        qreal scale;

        bool operator==(const Glow&) const = default;
    };

    explicit BreathingMark(QWidget* parent = nullptr);

    // The look of the mark when glowing and when not.
    static Glow mark(bool glowing);

    // The look drawn now, between the two phases.
    const Glow& glow() const { return glow_; }
    // Whether it breathes now.
    bool isBreathing() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void setGlow(const Glow& glow);

    Glow glow_ = mark(false);
    QGraphicsDropShadowEffect* shadow_ = nullptr;
    QVariantAnimation* breath_ = nullptr;
};

} // namespace Brevitor
