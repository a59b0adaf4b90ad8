#pragma once

#include "BrevitorKit/Capture/BrowserTabs.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;

namespace Brevitor {

class RecordModel;

// Under the preview of a picked browser window: the choice of the one tab to watch. When the
// browser refused to list its tabs, only a hint of how to allow it shows (the settings that
// allow it cannot be opened from here on this system). Otherwise, while there are tabs, a
// "Record" menu of "Any tab in this window" and each tab (its title, or its address when it has
// none), bound both ways to the model's chosen tab, a button that lists the tabs again, and a
// caption that says what watching does. With no tabs it shows nothing.
class TabChooser : public QWidget {
    Q_OBJECT

public:
    static inline const QString anyTab = QStringLiteral("Any tab in this window");

    TabChooser(RecordModel& model, BrevitorKit::BrowserTabs::Browser browser, QWidget* parent = nullptr);

    const BrevitorKit::BrowserTabs::Browser& browser() const { return browser_; }

    // The parts, for tests.
    QLabel* permissionHint() const { return permission_; }
    QWidget* picker() const { return pickerRow_; }
    QComboBox* menu() const { return menu_; }
    QToolButton* refreshButton() const { return refresh_; }
    QLabel* caption() const { return caption_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyLooks();

    RecordModel& model_;
    BrevitorKit::BrowserTabs::Browser browser_;
    QLabel* permission_ = nullptr;
    QWidget* pickerRow_ = nullptr;
    QLabel* menuLabel_ = nullptr;
    QComboBox* menu_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QLabel* caption_ = nullptr;
};

} // namespace Brevitor
