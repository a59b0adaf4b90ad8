#pragma once

// A desktop that records what it is handed instead of opening it, put in place of the
// application's for as long as it lives. The rule of which addresses may go out still applies.

#include "Brevitor/Platform/Desktop/Desktop.h"

#include <memory>
#include <vector>

namespace Brevitor::Testing {

class RecordingDesktop {
public:
    RecordingDesktop()
        : recorder_(std::make_shared<Recorder>())
        , saved_(replaceDesktop(recorder_))
    {
    }
    RecordingDesktop(const RecordingDesktop&) = delete;
    RecordingDesktop& operator=(const RecordingDesktop&) = delete;
    ~RecordingDesktop() { replaceDesktop(saved_); }

    // Every target handed to the desktop, in order.
    const std::vector<QUrl>& opened() const { return recorder_->opened; }

private:
    struct Recorder : Desktop {
        std::vector<QUrl> opened;
        bool launch(const QUrl& target) override
        {
            opened.push_back(target);
            return true;
        }
    };

    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<Desktop> saved_;
};

} // namespace Brevitor::Testing
