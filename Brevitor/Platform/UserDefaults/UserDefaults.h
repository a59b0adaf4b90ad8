#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

namespace Brevitor {

// The user's defaults: a JSON file, so that Booleans, integers and strings keep their types
// (INI files would turn them all into text). A file that is missing, unreadable or not a JSON
// object reads as empty. Every write reaches the file at once. The file is the user's alone
// (0600, and 0700 for any folder made for it).
class UserDefaults {
public:
    explicit UserDefaults(const QString& filePath);

    // <configuration folder>/<application id>.json
    static QString standardFilePath();

    // The value as stored (bool, qint64, double, QString, ...), or an invalid QVariant.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setString(const QString& key, const QString& value);

    QString filePath() const { return settings_.fileName(); }

private:
    void write(const QString& key, const QVariant& value);

    QSettings settings_;
};

} // namespace Brevitor
