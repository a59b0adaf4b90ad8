#include "Brevitor/Shell/HistorySlot.h"

#include "Brevitor/History/HistoryDates.h"
#include "Brevitor/History/HistoryModel.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Brevitor {

namespace {

// Temporary: the saved summaries as plain rows, each title on one line (a long one elided),
// until the history window replaces this list.
class SavedEntriesList : public QTreeWidget {
public:
    SavedEntriesList(HistoryModel& history, QWidget* parent)
        : QTreeWidget(parent)
        , history_(history)
    {
        setObjectName(QStringLiteral("savedEntries"));
        setAccessibleName(QStringLiteral("History"));
        setColumnCount(2);
        setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Date")});
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setTextElideMode(Qt::ElideRight);
        setWordWrap(false);
        header()->setStretchLastSection(false);
        header()->setSectionResizeMode(0, QHeaderView::Stretch);
        header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        connect(&history_, &HistoryModel::entriesChanged, this, &SavedEntriesList::fill);
        fill();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QTreeWidget::showEvent(event);
        // What the list shows comes from the store anew each time the section comes up.
        if (!event->spontaneous()) history_.reload();
    }

private:
    void fill()
    {
        const HistoryDates dates;
        QList<QTreeWidgetItem*> rows;
        for (const auto& entry : history_.entries()) {
            // Item texts are never interpreted; line breaks would make a row of several lines.
            QString title = QString::fromStdString(entry.title).simplified();
            auto* row = new QTreeWidgetItem({title, QString::fromStdString(dates.dated(entry.createdAt))});
            rows.push_back(row);
        }
        clear();
        addTopLevelItems(rows);
    }

    HistoryModel& history_;
};

} // namespace

QWidget* HistorySlot::make(HistoryModel& history, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("historySection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SavedEntriesList(history, section));
    return section;
}

} // namespace Brevitor
