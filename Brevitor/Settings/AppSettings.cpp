/*
 * Holds the settings in memory in front of a UserDefaults store. The constructor fills the fields
 * from the store, checking types as it goes; after that the getters answer from the fields.
 * Setters go through assign(), which updates the field, writes the store and then signals, so a
 * slot that reads the setting back gets the new value.
 */
#include "Brevitor/Settings/AppSettings.h"

namespace Brevitor {

// defaults_ is declared before the flags, and has to stay so, because readBool() uses it while
// they are being initialised.
AppSettings::AppSettings(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , showMenuBarItem_(readBool(showMenuBarItemKey))
    , sendsReports_(readBool(sendsReportsKey))
    , keepsPictures_(readBool(keepsPicturesKey))
    , usesVideoArea_(readBool(usesVideoAreaKey))
{
    const auto text = [&](const QString& key) {
        const auto value = defaults_.object(key);
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    // A stored string that matches no choice falls back as well: the recording key to
    // controlOptionCommandS, the quit key to off.
    hotKey_ = HotKeyChoice::fromRawValue(text(hotKeyKey)).value_or(HotKeyChoice::controlOptionCommandS);
    quitHotKey_ = QuitKeyChoice::fromRawValue(text(quitHotKeyKey)).value_or(QuitKeyChoice::off);
    const auto disclosure = defaults_.object(acceptedDisclosureKey);
    // The type must be exactly LongLong; otherwise it reads as 0, which is below
    // currentDisclosure.
    acceptedDisclosure_ = disclosure.typeId() == QMetaType::LongLong ? disclosure.toLongLong() : 0;
}

bool AppSettings::readBool(const QString& key) const
{
    // No conversion is tried: a stored number or string is not a Bool, so the flag reads as true.
    const auto value = defaults_.object(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

namespace {

// Stores and writes through every time; tells observers only of a real change.
template <typename Value, typename Write>
void assign(Value& field, Value value, Write&& write, AppSettings* settings, void (AppSettings::*changed)())
{
    // Compared before the field is overwritten. Setting the disclosure from 0 to 1 writes and
    // signals; setting 1 again writes without a signal.
    const bool differs = !(field == value);
    field = value;
    write();
    if (differs) emit(settings->*changed)();
}

} // namespace

void AppSettings::setShowMenuBarItem(bool value)
{
    assign(showMenuBarItem_, value, [&] { defaults_.setBool(showMenuBarItemKey, value); }, this,
        &AppSettings::showMenuBarItemChanged);
}

void AppSettings::setSendsReports(bool value)
{
    assign(sendsReports_, value, [&] { defaults_.setBool(sendsReportsKey, value); }, this, &AppSettings::sendsReportsChanged);
}

void AppSettings::setKeepsPictures(bool value)
{
    assign(keepsPictures_, value, [&] { defaults_.setBool(keepsPicturesKey, value); }, this,
        &AppSettings::keepsPicturesChanged);
}

void AppSettings::setUsesVideoArea(bool value)
{
    assign(usesVideoArea_, value, [&] { defaults_.setBool(usesVideoAreaKey, value); }, this,
        &AppSettings::usesVideoAreaChanged);
}

void AppSettings::setHotKey(HotKeyChoice value)
{
    // The raw value is stored because the constructor turns it back into a choice with
    // fromRawValue().
    assign(hotKey_, value, [&] { defaults_.setString(hotKeyKey, value.rawValue()); }, this, &AppSettings::hotKeyChanged);
}

void AppSettings::setQuitHotKey(QuitKeyChoice value)
{
    assign(quitHotKey_, value, [&] { defaults_.setString(quitHotKeyKey, value.rawValue()); }, this,
        &AppSettings::quitHotKeyChanged);
}

void AppSettings::setAcceptedDisclosure(qint64 value)
{
    assign(acceptedDisclosure_, value, [&] { defaults_.setInteger(acceptedDisclosureKey, value); }, this,
        &AppSettings::acceptedDisclosureChanged);
}

} // namespace Brevitor
