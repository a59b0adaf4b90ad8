#include "Brevitor/Platform/UserDefaults/UserDefaults.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>

namespace Brevitor {

namespace {

bool readJSON(QIODevice& device, QSettings::SettingsMap& map)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(device.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    const auto object = document.object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        const auto value = member.value();
        if (value.isDouble()) {
            // JSON has one number type; a whole number within 64 bits is an integer.
            const double number = value.toDouble();
            if (std::floor(number) == number && std::abs(number) < 9.2e18)
                map.insert(member.key(), QVariant(qint64(number)));
            else
                map.insert(member.key(), QVariant(number));
        } else {
            map.insert(member.key(), value.toVariant());
        }
    }
    return true;
}

bool writeJSON(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto entry = map.begin(); entry != map.end(); ++entry) object.insert(entry.key(), QJsonValue::fromVariant(entry.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat("json", readJSON, writeJSON);
    return format;
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath)
    : settings_(filePath, jsonFormat())
{
}

QString UserDefaults::standardFilePath()
{
    const auto folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(QStringLiteral(BREVITOR_APP_ID ".json"));
}

QVariant UserDefaults::object(const QString& key) const { return settings_.value(key); }

bool UserDefaults::contains(const QString& key) const { return settings_.contains(key); }

void UserDefaults::setBool(const QString& key, bool value) { write(key, QVariant(value)); }

void UserDefaults::setInteger(const QString& key, qint64 value) { write(key, QVariant(value)); }

void UserDefaults::setString(const QString& key, const QString& value) { write(key, QVariant(value)); }

void UserDefaults::write(const QString& key, const QVariant& value)
{
    settings_.setValue(key, value);
    settings_.sync();
}

} // namespace Brevitor
