/*
 * Holds two update preferences in memory and, when constructed with start true, reads and writes
 * them through the user defaults.
 */
#include "Brevitor/Updates/Updates.h"

#include "Brevitor/Platform/UserDefaults/UserDefaults.h"

namespace Brevitor {

Updates::Updates(UserDefaults& defaults, bool start, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , keeps_(start)
    , automaticallyChecks_(start ? read(automaticallyChecksKey, true) : true)
    , automaticallyDownloads_(start ? read(automaticallyDownloadsKey, false) : false)
{
}

bool Updates::read(const QString& key, bool fallback) const
{
    // A missing value, or one stored as text or a number, gives the fallback.
    const auto value = defaults_.object(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

void Updates::setAutomaticallyChecks(bool value)
{
    // Stored before the comparison, so choosing the value already in force still records it.
    if (keeps_) defaults_.setBool(automaticallyChecksKey, value);
    if (automaticallyChecks_ == value) return;
    automaticallyChecks_ = value;
    emit automaticallyChecksChanged();
}

void Updates::setAutomaticallyDownloads(bool value)
{
    if (keeps_) defaults_.setBool(automaticallyDownloadsKey, value);
    if (automaticallyDownloads_ == value) return;
    automaticallyDownloads_ = value;
    emit automaticallyDownloadsChanged();
}

} // namespace Brevitor
