/*
 * Brings a request to present to the GUI thread, makes the dialog there when there is none, and
 * hands its three kinds of answer to the picker's report calls.
 */
#include "Brevitor/Record/PickerService.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "Brevitor/Record/PickerDialog.h"

#include <QCoreApplication>

namespace Brevitor {

PickerService::~PickerService()
{
    if (!dialog_) return;
    if (MainThread::isCurrent())
        delete dialog_.data();
    else
        dialog_->deleteLater();
}

std::shared_ptr<PickerService> PickerService::install()
{
    auto service = std::make_shared<PickerService>();
    setShared(service);
    return service;
}

// The service must be owned by a shared_ptr: otherwise weak_from_this() is empty and a call from
// another thread does nothing.
void PickerService::present()
{
    if (MainThread::isCurrent()) {
        presentHere();
        return;
    }
    auto* application = QCoreApplication::instance();
    // With no application there is no event loop to queue on, so the request is dropped.
    if (!application) return;
    // The service may go before the queued call runs: it holds only a weak pointer.
    QMetaObject::invokeMethod(
        application,
        [weak = weak_from_this()] {
            if (const auto picker = weak.lock()) picker->presentHere();
        },
        Qt::QueuedConnection);
}

void PickerService::presentHere()
{
    // The QPointer turns null if the dialog is destroyed, and the next presentation then makes and
    // connects another.
    if (!dialog_) {
        dialog_ = new PickerDialog;
        QObject::connect(dialog_, &PickerDialog::picked, dialog_,
            [this](std::shared_ptr<const BrevitorKit::ContentFilter> filter) { reportPicked(filter); });
        QObject::connect(dialog_, &PickerDialog::cancelled, dialog_, [this] { reportCancelled(); });
        QObject::connect(
            dialog_, &PickerDialog::failed, dialog_, [this](std::exception_ptr error) { reportFailed(error); });
        if (prepare) prepare(*dialog_);
    }
    dialog_->present(defaultConfiguration());
}

} // namespace Brevitor
