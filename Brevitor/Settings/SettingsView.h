#pragma once

#include <QScrollArea>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Brevitor {

class AppState;
class LinkButton;

// The Settings section: one form of six sections (Shortcuts, Updates, Recording, Notes,
// Privacy, About), at most `formWidth` wide and centred, scrolling when the window is short.
// Its controls write straight into the settings and the update preferences, and follow them
// when they change elsewhere; a new shortcut choice is registered at once and the Shortcuts
// footer turns into a warning while either shortcut could not be registered. It keeps no state
// of its own.
//
// Linux has no menu-bar item, so its switch is not offered; the setting stays as stored.
class SettingsView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int formWidth = 560;

    static inline const QString shortcutsFooterText = QStringLiteral(
        "Both shortcuts work in any app. Start or stop recording asks for a window or screen, then records at once at "
        "the quality you used last; press it again to stop and get your summary.");
    static inline const QString shortcutWarningText
        = QStringLiteral("Another app already uses this shortcut. Pick a different one.");

    explicit SettingsView(AppState& state, QWidget* parent = nullptr);

    // "Version 1.4 (212)": the build's short version and build number, an en dash for either
    // that is missing.
    static QString version();
    static QString version(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);

    QWidget* form() const { return form_; }
    QComboBox* hotKeyPicker() const { return hotKey_; }
    QComboBox* quitKeyPicker() const { return quitKey_; }
    QLabel* shortcutsFooter() const { return footer_; }
    // The symbol and text of the warning, shown in the footer's place.
    QWidget* shortcutsWarning() const { return warning_; }
    QCheckBox* checksToggle() const { return checks_; }
    QCheckBox* downloadsToggle() const { return downloads_; }
    QPushButton* checkNowButton() const { return checkNow_; }
    QCheckBox* videoAreaToggle() const { return videoArea_; }
    QCheckBox* picturesToggle() const { return pictures_; }
    QCheckBox* reportsToggle() const { return reports_; }
    QLabel* versionLabel() const { return version_; }
    LinkButton* websiteLink() const { return website_; }
    LinkButton* privacyLink() const { return privacy_; }
    QPushButton* contactButton() const { return contact_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // A section: its header, a card for its rows, and its footer when it has one.
    QWidget* addSection(const QString& header);
    QLabel* addFooter(const QString& text);
    // A row of the last card: a label in front of `control`.
    void addRow(const QString& label, QWidget* control);
    void addToggle(QCheckBox* toggle);

    void showShortcutFooter();
    void syncUpdates();
    void applyLooks();

    AppState& state_;
    QWidget* form_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* card_ = nullptr;
    std::vector<QLabel*> headers_;
    std::vector<QLabel*> footers_;
    std::vector<QWidget*> cards_;

    QComboBox* hotKey_ = nullptr;
    QComboBox* quitKey_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    QCheckBox* checks_ = nullptr;
    QCheckBox* downloads_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    QCheckBox* videoArea_ = nullptr;
    QCheckBox* pictures_ = nullptr;
    QCheckBox* reports_ = nullptr;
    QLabel* version_ = nullptr;
    LinkButton* website_ = nullptr;
    LinkButton* privacy_ = nullptr;
    QPushButton* contact_ = nullptr;
};

} // namespace Brevitor
