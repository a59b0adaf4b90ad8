#pragma once

class QWidget;

namespace Brevitor {

class HistoryModel;

// The History section of the main window, built over the history each time the section shows.
namespace HistorySlot {

// The section's widget. For now it is a temporary, read-only list of the saved summaries
// (title and date, newest first, reloaded each time it shows), until the history window with
// its search, detail and follow-up questions takes its place here.
QWidget* make(HistoryModel& history, QWidget* parent = nullptr);

} // namespace HistorySlot

} // namespace Brevitor
