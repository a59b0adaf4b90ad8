#include "Brevitor/Shell/MainWindow.h"

#include "Brevitor/Feedback/FeedbackPresenter.h"
#include "Brevitor/Feedback/FeedbackSheet.h"
#include "Brevitor/History/HistoryWindow.h"
#include "Brevitor/Record/RecordView.h"
#include "Brevitor/Settings/SettingsView.h"
#include "Brevitor/Shell/Looks.h"
#include "Brevitor/Shell/WelcomeView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>

namespace Brevitor {

namespace {

struct SectionRow {
    MainSection section;
    const char* label;
    const char* symbol;
};

// In the sidebar's order.
constexpr std::array<SectionRow, 3> sectionRows {{
    {MainSection::summarize, "Summarize", "record.circle"},
    {MainSection::history, "History", "clock.arrow.circlepath"},
    {MainSection::settings, "Settings", "gearshape"},
}};

int rowOf(MainSection section)
{
    for (std::size_t row = 0; row < sectionRows.size(); ++row)
        if (sectionRows[row].section == section) return static_cast<int>(row);
    return 0;
}

} // namespace

MainWindow::MainWindow(AppState& state, bool testHost, QWidget* parent)
    : QMainWindow(parent)
    , state_(state)
    , testHost_(testHost)
{
    setWindowTitle(QStringLiteral("Glanceway"));
    setMinimumSize(leastSize);
    resize(defaultSize);
    buildMenus();
    feedback_ = new FeedbackPresenter(state_.feedback(), this);
    connect(&state_.settings(), &AppSettings::acceptedDisclosureChanged, this, [this] { showContent(); });
    connect(&state_, &AppState::sectionChanged, this, &MainWindow::showSection);
    connect(&state_, &AppState::showsHistoryAlertChanged, this, &MainWindow::followHistoryAlert);
    showContent();
    state_.recordWindow = this;
}

MainWindow::~MainWindow() = default;

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    // The content asks for more room when a larger font makes its texts wrap onto more lines.
    if (event->type() == QEvent::LayoutRequest) fitContent();
    return handled;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Once the window is up and active, so that the alert comes over it with the focus.
    QMetaObject::invokeMethod(this, &MainWindow::followHistoryAlert, Qt::QueuedConnection);
}

// Never smaller than the content needs, so that nothing is cut off or drawn over; growing the
// least size grows the window with it.
void MainWindow::fitContent()
{
    if (!layout()) return;
    const QSize least = leastSize.expandedTo(layout()->totalMinimumSize());
    if (least != minimumSize()) setMinimumSize(least);
}

bool MainWindow::showsWelcome() const
{
    return !testHost_ && state_.settings().acceptedDisclosure() < AppSettings::currentDisclosure;
}

QWidget* MainWindow::detail() const { return detail_ ? detail_->currentWidget() : nullptr; }

void MainWindow::showContent()
{
    const bool welcome = showsWelcome();
    if (!welcome && sidebar_) return;
    // The welcome screen may be what asked for the change: let it go once its click is over.
    if (auto* previous = takeCentralWidget()) previous->deleteLater();
    if (welcome) {
        auto* frame = new QWidget(this);
        auto* layout = new QGridLayout(frame);
        layout->addWidget(
            new WelcomeView([this] { state_.settings().setAcceptedDisclosure(AppSettings::currentDisclosure); }, frame),
            0, 0, Qt::AlignCenter);
        frame->setObjectName(QStringLiteral("welcome"));
        setCentralWidget(frame);
        fitContent();
        return;
    }
    setCentralWidget(makeSplitView());
    fitContent();
}

QWidget* MainWindow::makeSplitView()
{
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("split"));
    split->setChildrenCollapsible(false);

    sidebar_ = new QListWidget(split);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setAccessibleName(QStringLiteral("Sections"));
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setIconSize(QSize(18, 18));
    sidebar_->setMinimumWidth(sidebarLeast);
    sidebar_->setMaximumWidth(sidebarMost);
    for (const auto& row : sectionRows) {
        auto* item = new QListWidgetItem(
            Looks::icon(QString::fromLatin1(row.symbol), palette()), QString::fromLatin1(row.label), sidebar_);
        item->setData(Qt::AccessibleTextRole, QString::fromLatin1(row.label));
        item->setData(Qt::UserRole, static_cast<int>(row.section));
    }

    detail_ = new QStackedWidget(split);
    detail_->setObjectName(QStringLiteral("detail"));
    // The record view lives as long as the split view: it draws everything from the controller.
    summarize_ = new RecordView(state_.record(), &state_.feedback(), {}, detail_);
    summarize_->setObjectName(QStringLiteral("summarize"));
    detail_->addWidget(summarize_);

    split->addWidget(sidebar_);
    split->addWidget(detail_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarIdeal, defaultSize.width() - sidebarIdeal});

    // The selection follows the section, and the section the selection; an empty selection (a
    // click below the rows) keeps the section.
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row >= static_cast<int>(sectionRows.size())) return;
        state_.setSection(sectionRows[static_cast<std::size_t>(row)].section);
    });
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!sidebar_->selectedItems().isEmpty()) return;
        sidebar_->item(rowOf(state_.section()))->setSelected(true);
    });
    shown_ = state_.section();
    showSection();
    return split;
}

void MainWindow::showSection()
{
    const MainSection section = state_.section();
    // Coming back to History shows the list, not the entry opened last.
    if (shown_ == MainSection::history && section != MainSection::history) state_.history().setSelection(std::nullopt);
    shown_ = section;
    if (!sidebar_) return;
    const int row = rowOf(section);
    if (sidebar_->currentRow() != row) sidebar_->setCurrentRow(row);
    if (!sidebar_->item(row)->isSelected()) sidebar_->item(row)->setSelected(true);

    // History and Settings are built anew each time they show: they hold nothing of their own.
    QWidget* previous = section_;
    switch (section) {
    case MainSection::summarize:
        section_ = nullptr;
        detail_->setCurrentWidget(summarize_);
        break;
    case MainSection::history:
        section_ = new HistoryWindow(state_.history(), detail_);
        section_->setObjectName(QStringLiteral("historySection"));
        break;
    case MainSection::settings: section_ = new SettingsView(state_, detail_); break;
    }
    if (section_) {
        detail_->addWidget(section_);
        detail_->setCurrentWidget(section_);
    }
    if (previous) {
        detail_->removeWidget(previous);
        previous->deleteLater();
    }
}

void MainWindow::followHistoryAlert()
{
    if (!state_.showsHistoryAlert()) {
        if (QMessageBox* alert = historyAlert_) {
            historyAlert_ = nullptr;
            alert->done(QMessageBox::Ok);
        }
        return;
    }
    if (historyAlert_ || !isVisible()) return;
    auto* alert
        = new QMessageBox(QMessageBox::Warning, historyAlertTitle, historyAlertTitle, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("historyAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(historyAlertMessage);
    auto* reveal = alert->addButton(QStringLiteral("Show in File Manager"), QMessageBox::AcceptRole);
    auto* ok = alert->addButton(QMessageBox::Ok);
    alert->setEscapeButton(ok);
    alert->setDefaultButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::buttonClicked, this, [this, reveal](QAbstractButton* button) {
        if (button == reveal) state_.revealHistoryFolder();
    });
    // However the alert goes, it stays down until a later launch fails again.
    connect(alert, &QDialog::finished, this, [this] {
        historyAlert_ = nullptr;
        state_.setShowsHistoryAlert(false);
    });
    historyAlert_ = alert;
    alert->open();
}

} // namespace Brevitor
