#pragma once

#include "Brevitor/Settings/AppSettings.h"

#include <QMainWindow>

namespace Brevitor {

// The main window. Until the user has agreed to how recordings are processed it shows only
// the welcome screen; then, in the same window, what Glanceway can do so far.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static inline const QString capabilitiesResource = QStringLiteral(":/capabilities.txt");

    explicit MainWindow(AppSettings& settings, QWidget* parent = nullptr);

    bool showsWelcome() const;

private:
    void showContent();

    AppSettings& settings_;
};

} // namespace Brevitor
