#pragma once

// moc reads no further than it must: the kit's headers are beyond it.
#ifndef Q_MOC_RUN
#include "Brevitor/History/HistoryDates.h"
#include "Brevitor/History/HistoryExport.h"
#include "Brevitor/Record/ViewClock.h"
#endif

#include <QWidget>

class QAction;
class QVariantAnimation;

namespace Brevitor {

class HistoryDetailView;
class HistoryList;
class HistoryModel;

// The History section of the main window: the searchable list of saved summaries, or the
// detail page of the entry the model's selection names, switched with a short fade (none while
// the desktop asks for less motion). "Search Summaries" (Ctrl+F) leaves the page for the list
// and puts the focus into its search field; it acts only while the window is on screen. Each
// time the window comes on screen it reloads the list once.
//
// The list's parts carry names for tools that look for them: the rows are the list view
// "HistoryRows", the search field is "SearchField". GUI thread only.
class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    // What the window is built with besides its model.
    struct Options {
        // Times the search pause, the switch and the detail page's "Copied" flash.
        ViewClock clock;
        // The rows' relative dates and the detail page's dates.
        HistoryDates dates;
        // The detail page's save panel; none: the file dialog over the page.
        HistoryExport::SavePanel savePanel;
    };

    static constexpr int switchMs = 200;

    explicit HistoryWindow(HistoryModel& history, QWidget* parent = nullptr);
    HistoryWindow(HistoryModel& history, Options options, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    HistoryModel& history() const { return history_; }

    // What shows: the list, or the page of the selected entry; the other is null.
    HistoryList* list() const { return list_; }
    HistoryDetailView* detail() const { return detail_; }

    // "Search Summaries", Ctrl+F.
    QAction* searchAction() const { return search_; }

    // The fade from what showed before to what shows now, for tests to step by hand.
    QVariantAnimation* switchMotion() const { return motion_; }
    bool isSwitching() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Fade;

    void follow();
    void replace(QWidget* next);

    HistoryModel& history_;
    Options options_;
    HistoryList* list_ = nullptr;
    HistoryDetailView* detail_ = nullptr;
    QWidget* shown_ = nullptr;
    QAction* search_ = nullptr;
    Fade* fade_ = nullptr;
    QVariantAnimation* motion_ = nullptr;
};

} // namespace Brevitor
