#pragma once

#include "Brevitor/Settings/AppSettings.h"

#include <QMainWindow>

namespace Brevitor {

// The main window. Until the user has agreed to how recordings are processed it shows only
// the welcome screen; then, in the same window, what Glanceway can do so far.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // What the parts built so far can do, in the user's words, until the window offers them.
    static inline const QString capabilitiesResource = QStringLiteral(":/Resources/Capabilities.txt");

    // The window's least size, unless its content needs more.
    static constexpr QSize leastSize {680, 500};

    explicit MainWindow(AppSettings& settings, QWidget* parent = nullptr);

    bool showsWelcome() const;

protected:
    bool event(QEvent* event) override;

private:
    void showContent();
    void fitContent();

    AppSettings& settings_;
};

} // namespace Brevitor
