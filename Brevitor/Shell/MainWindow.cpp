#include "Brevitor/Shell/MainWindow.h"

#include "Brevitor/Shell/AboutPanel.h"
#include "Brevitor/Shell/WelcomeView.h"

#include <QFile>
#include <QGridLayout>
#include <QMenuBar>
#include <QPlainTextEdit>

namespace Brevitor {

namespace {

QString capabilities()
{
    QFile file(MainWindow::capabilitiesResource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

MainWindow::MainWindow(AppSettings& settings, QWidget* parent)
    : QMainWindow(parent)
    , settings_(settings)
{
    setWindowTitle(QStringLiteral("Glanceway"));
    setMinimumSize(leastSize);
    resize(720, 560);
    auto* menu = menuBar()->addMenu(QStringLiteral("Glanceway"));
    menu->addAction(QStringLiteral("About Glanceway"), this, [this] { AboutPanel::show(this); });
    connect(&settings_, &AppSettings::acceptedDisclosureChanged, this, [this] { showContent(); });
    showContent();
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    // The content asks for more room when a larger font makes its texts wrap onto more lines.
    if (event->type() == QEvent::LayoutRequest) fitContent();
    return handled;
}

// Never smaller than the content needs, so that nothing is cut off or drawn over; growing the
// least size grows the window with it.
void MainWindow::fitContent()
{
    if (!layout()) return;
    const QSize least = leastSize.expandedTo(layout()->totalMinimumSize());
    if (least != minimumSize()) setMinimumSize(least);
}

bool MainWindow::showsWelcome() const { return settings_.acceptedDisclosure() < AppSettings::currentDisclosure; }

void MainWindow::showContent()
{
    // The welcome screen may be what asked for the change: let it go once its click is over.
    if (auto* previous = takeCentralWidget()) previous->deleteLater();
    if (showsWelcome()) {
        auto* frame = new QWidget(this);
        auto* layout = new QGridLayout(frame);
        layout->addWidget(new WelcomeView([this] { settings_.setAcceptedDisclosure(AppSettings::currentDisclosure); }, frame),
            0, 0, Qt::AlignCenter);
        frame->setObjectName(QStringLiteral("welcome"));
        setCentralWidget(frame);
        fitContent();
        return;
    }
    auto* page = new QPlainTextEdit(this);
    page->setObjectName(QStringLiteral("capabilities"));
    page->setReadOnly(true);
    page->setPlainText(capabilities());
    setCentralWidget(page);
    fitContent();
}

} // namespace Brevitor
