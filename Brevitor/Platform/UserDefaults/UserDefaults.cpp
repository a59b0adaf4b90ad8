/*
 * Stores settings through QSettings in a custom JSON format, whose reader and writer are
 * registered on first use. Reads go straight to QSettings, while each setter goes through write(),
 * which settles the file's permissions, sets the value and then syncs.
 */
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <vector>

namespace Brevitor {

namespace {

// Only top-level members become keys; a nested object or array is kept whole as one value.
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
            // The bound lies just under 2^63 (about 9.22e18), so the cast cannot overflow: 3.0 is
            // read as the integer 3, while 0.5 and 1e19 stay doubles.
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
    // Static, because each registration takes up one of the limited custom format slots in
    // QSettings.
    static const QSettings::Format format = QSettings::registerFormat("json", readJSON, writeJSON);
    return format;
}

// The settings are the user's alone, whatever the umask: folders made for them are 0700 and
// the file 0600. QSettings would make both with the umask's modes, but it keeps the mode of a
// file that is already there, so the file is made (or narrowed) before it writes.
void keepPrivate(const QString& filePath)
{
    const std::filesystem::path file(QFile::encodeName(filePath).toStdString());
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    // Climbs to the nearest folder that exists. For /a/b/c/x.json with only /a present it collects
    // /a/b/c, then /a/b, and the loop below walks them in reverse so that parents are made first.
    // The root is its own parent, hence the break.
    for (auto folder = file.parent_path(); !folder.empty() && !std::filesystem::exists(folder, error) && !error;
         folder = folder.parent_path()) {
        missing.push_back(folder);
        if (folder == folder.parent_path()) break;
    }
    // Only a folder that this call has just made gets the chmod; one that already exists keeps its
    // mode.
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder)
        if (::mkdir(folder->c_str(), 0700) == 0) ::chmod(folder->c_str(), 0700);

    // O_EXCL joins the test for an existing file and its creation in one step, so success here
    // means the file is new.
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::fchmod(descriptor, 0600);
    } else if (errno == EEXIST) {
        descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status { };
        // Only a regular file with some group or other permission is changed, and the owner's bits
        // stay as they are: 0644 becomes 0600, while 0400 is left alone.
        if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
            && (status.st_mode & 077) != 0)
            ::fchmod(descriptor, status.st_mode & 0700);
    }
    if (descriptor >= 0) ::close(descriptor);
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
    // Repeated on every write, since the file may have been deleted or its mode widened since the
    // last one.
    keepPrivate(settings_.fileName());
    settings_.setValue(key, value);
    settings_.sync();
}

} // namespace Brevitor
