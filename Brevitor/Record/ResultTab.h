#pragma once

namespace Brevitor {

// The record view's result tabs, in their order: the summary with the kept screen pictures, the
// transcript (what was heard) and the screen descriptions (what was seen). The record view owns
// the chosen one and names this type RecordView::ResultTab; its result view reads and writes it.
enum class ResultTab { summary, heard, seen };

} // namespace Brevitor
