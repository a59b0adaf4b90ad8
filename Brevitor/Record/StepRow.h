#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QStackedLayout;
class QVariantAnimation;

namespace Brevitor {

class BusyIndicator;
class RevealRow;

// One line of the finishing card: a mark (a check when done, a spinner while in progress, an
// empty circle while waiting), the title and, when there is one, a bar of progress. To
// accessibility tools the row is one element: its title is the name, and "Done", "In
// progress" or "Waiting" the value.
class StepRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString accessibleValue READ accessibleValue)

public:
    enum class State { done, current, upcoming };

    StepRow(QString title, State state, std::optional<double> progress, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    State state() const { return state_; }
    const std::optional<double>& progress() const { return progress_; }
    // A change of state while shown brings the check in, growing and fading; a change of the
    // title cross-fades.
    void set(QString title, State state, std::optional<double> progress);

    QString accessibleValue() const;
    static QString valueText(State state);

    // The parts, for tests.
    QLabel* titleLabel() const { return titleLabel_; }
    QProgressBar* bar() const { return bar_; }
    // The bar's row, which grows and shrinks with the card's spring as the bar comes and goes.
    RevealRow* barRow() const { return barRow_; }
    // The mark shown: "checkmark.circle.fill", "spinner" or "circle".
    QString markName() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    class Mark;

    void applyLooks();

    QString title_;
    State state_;
    std::optional<double> progress_;
    Mark* mark_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
    QStackedLayout* marks_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    RevealRow* barRow_ = nullptr;
    QVariantAnimation* entering_ = nullptr;
    QVariantAnimation* crossFade_ = nullptr;
};

} // namespace Brevitor
