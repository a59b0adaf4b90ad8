#pragma once

#include "Brevitor/Record/LazyTimedRows.h"

#include <string>
#include <string_view>
#include <vector>

namespace Brevitor {

// A saved transcript as timed rows, one per paragraph, with the paragraph's leading time stamp
// as its time (0 when it has none), built only as they scroll into view.
class TranscriptRows : public LazyTimedRows {
    Q_OBJECT

public:
    explicit TranscriptRows(std::string_view transcript, QWidget* parent = nullptr);

    // The rows the transcript text gives, in order.
    static std::vector<TimedRows::Row> timedRows(std::string_view transcript);
};

} // namespace Brevitor
