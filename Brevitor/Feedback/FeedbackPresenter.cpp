/*
 * Keeps the sheet and the model's isPresenting in step, in both directions: follow() opens or
 * closes the sheet when the flag changes, and the sheet's finished signal clears the flag.
 */
#include "Brevitor/Feedback/FeedbackPresenter.h"

#include "Brevitor/Feedback/FeedbackModel.h"
#include "Brevitor/Feedback/FeedbackSheet.h"

namespace Brevitor {

FeedbackPresenter::FeedbackPresenter(FeedbackModel& feedback, QWidget* window)
    : QObject(window)
    , feedback_(feedback)
    , window_(window)
{
    connect(&feedback_, &FeedbackModel::isPresentingChanged, this, &FeedbackPresenter::follow);
    follow();
}

FeedbackPresenter::~FeedbackPresenter() { delete sheet_.data(); }

void FeedbackPresenter::follow()
{
    if (feedback_.isPresenting() && !sheet_) {
        auto* sheet = new FeedbackSheet(feedback_, window_);
        sheet_ = sheet;
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            // Cleared before setPresenting(false), whose signal runs follow() again: with no sheet
            // left there, it doesn't close this one a second time.
            if (sheet_ == sheet) sheet_ = nullptr;
            sheet->deleteLater();
            feedback_.setPresenting(false);
        });
        sheet->show();
        sheet->raise();
        sheet->activateWindow();
    } else if (!feedback_.isPresenting() && sheet_) {
        FeedbackSheet* sheet = sheet_;
        sheet_ = nullptr;
        sheet->close();
    }
}

} // namespace Brevitor
