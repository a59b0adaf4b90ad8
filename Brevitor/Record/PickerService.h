#pragma once

#include "Brevitor/Controller/ContentSharingPicker.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Brevitor {

class PickerDialog;

// The application's source picker: presenting it shows the one PickerDialog (made on the
// first presentation, on the GUI thread) under the picker's configuration, and the dialog's
// answer goes to the picker's observers. It may be presented from any thread; the dialog is
// shown from the GUI thread.
class PickerService final : public ContentSharingPicker, public std::enable_shared_from_this<PickerService> {
public:
    PickerService() = default;
    ~PickerService() override;

    void present() override;

    // The dialog, once presented; none before. GUI thread.
    PickerDialog* dialog() const { return dialog_; }
    // Called with the dialog right after it is made, before its first presentation (tests put
    // their seams in place there).
    std::function<void(PickerDialog& dialog)> prepare;

    // Makes a PickerService the shared picker. GUI thread.
    static std::shared_ptr<PickerService> install();

private:
    void presentHere();

    QPointer<PickerDialog> dialog_;
};

} // namespace Brevitor
