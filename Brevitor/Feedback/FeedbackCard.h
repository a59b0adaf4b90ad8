#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace Brevitor {

class FeedbackModel;
class StarPicker;

// The inline request for feedback: the question, five stars that open the feedback sheet with
// the pressed rating, and "Not now". The result view shows it while the prompt rule holds and
// brings it in and out with fadeIn() and fadeOut().
class FeedbackCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMilliseconds = 200;

    explicit FeedbackCard(FeedbackModel& feedback, QWidget* parent = nullptr);

    StarPicker* stars() const { return stars_; }
    QPushButton* notNowButton() const { return notNow_; }

    // Shows the card and fades it in from where the fade stands.
    void fadeIn();
    // Fades the card out and hides it at the end.
    void fadeOut();
    // The card's opacity, 1 when not fading.
    qreal opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLooks();
    void fadeTo(qreal opacity);

    FeedbackModel& feedback_;
    QLabel* question_ = nullptr;
    StarPicker* stars_ = nullptr;
    QPushButton* notNow_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QPropertyAnimation* fading_ = nullptr;
};

} // namespace Brevitor
