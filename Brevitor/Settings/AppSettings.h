#pragma once

#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Shell/GlobalShortcut.h"

#include <QObject>

namespace Brevitor {

// The user's settings, read once at launch and written through on every assignment. A value
// that is missing or of the wrong type reads as the setting's default. Lives on the GUI thread;
// each setting has its own changed signal, sent only on a real change.
class AppSettings : public QObject {
    Q_OBJECT

public:
    static inline const QString showMenuBarItemKey = QStringLiteral("showMenuBarItem");
    static inline const QString sendsReportsKey = QStringLiteral("sendsReports");
    static inline const QString keepsPicturesKey = QStringLiteral("keepsScreenPictures");
    static inline const QString usesVideoAreaKey = QStringLiteral("usesOnlyPlayingVideo");
    static inline const QString hotKeyKey = QStringLiteral("hotKey");
    static inline const QString quitHotKeyKey = QStringLiteral("quitHotKey");
    static inline const QString acceptedDisclosureKey = QStringLiteral("acceptedAIDisclosure");

    // The version of the processing disclosure the welcome screen shows.
    static constexpr qint64 currentDisclosure = 1;

    // Reads every setting; writes nothing.
    explicit AppSettings(UserDefaults& defaults, QObject* parent = nullptr);

    UserDefaults& defaults() const { return defaults_; }

    bool showMenuBarItem() const { return showMenuBarItem_; }
    bool sendsReports() const { return sendsReports_; }
    bool keepsPictures() const { return keepsPictures_; }
    bool usesVideoArea() const { return usesVideoArea_; }
    HotKeyChoice hotKey() const { return hotKey_; }
    QuitKeyChoice quitHotKey() const { return quitHotKey_; }
    qint64 acceptedDisclosure() const { return acceptedDisclosure_; }

    void setShowMenuBarItem(bool value);
    void setSendsReports(bool value);
    void setKeepsPictures(bool value);
    void setUsesVideoArea(bool value);
    void setHotKey(HotKeyChoice value);
    void setQuitHotKey(QuitKeyChoice value);
    void setAcceptedDisclosure(qint64 value);

signals:
    void showMenuBarItemChanged();
    void sendsReportsChanged();
    void keepsPicturesChanged();
    void usesVideoAreaChanged();
    void hotKeyChanged();
    void quitHotKeyChanged();
    void acceptedDisclosureChanged();

private:
    bool readBool(const QString& key) const;

    UserDefaults& defaults_;
    bool showMenuBarItem_;
    bool sendsReports_;
    bool keepsPictures_;
    bool usesVideoArea_;
    HotKeyChoice hotKey_;
    QuitKeyChoice quitHotKey_;
    qint64 acceptedDisclosure_;
};

} // namespace Brevitor
