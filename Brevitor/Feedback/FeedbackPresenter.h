#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace Brevitor {

class FeedbackModel;
class FeedbackSheet;

// Shows the feedback sheet over `window` while the model's isPresenting holds, and sets it
// false when the sheet closes in any way (Cancel, Done, Escape, the window manager's close).
class FeedbackPresenter : public QObject {
    Q_OBJECT

public:
    FeedbackPresenter(FeedbackModel& feedback, QWidget* window);
    ~FeedbackPresenter() override;

    // The sheet on screen, if any.
    FeedbackSheet* sheet() const { return sheet_; }

private:
    void follow();

    FeedbackModel& feedback_;
    QPointer<QWidget> window_;
    QPointer<FeedbackSheet> sheet_;
};

} // namespace Brevitor
