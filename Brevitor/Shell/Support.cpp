/*
 * Formats a mailto URL whose body carries the version and system, then passes it to the given
 * opener or to QDesktopServices; email() gathers the values and mailURL() only formats them.
 */
#include "Brevitor/Shell/Support.h"

#include "BrevitorKit/Common/BundleInfo.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Models/SupportContact.h"

#include <QByteArray>
#include <QDesktopServices>

namespace Brevitor::Support {

const QString& address()
{
    static const QString value = QString::fromUtf8(BrevitorKit::SupportContact::address.data(),
        static_cast<qsizetype>(BrevitorKit::SupportContact::address.size()));
    return value;
}

QUrl mailURL(const QString& subject, const std::optional<std::string>& shortVersion,
    const std::optional<std::string>& build, const std::string& system)
{
    const auto body = QStringLiteral("\n\n\n\u2014\nGlanceway ")
        + QString::fromStdString(BrevitorKit::Diagnostics::appVersion(shortVersion, build)) + QStringLiteral(" \u00b7 ")
        + QString::fromStdString(system);
    // The "@" is exempt so that the address keeps it; an "&" in the subject becomes %26 and can't
    // start a new field.
    QByteArray text = "mailto:" + QUrl::toPercentEncoding(address(), "@")
        + "?subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    // The text is encoded already. StrictMode turns malformed text into an invalid URL, which
    // email() then drops.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

void email(const QString& subject, const std::function<bool(const QUrl&)>& open)
{
    const auto url = mailURL(subject, BrevitorKit::BundleInfo::shortVersion(), BrevitorKit::BundleInfo::buildVersion(),
        BrevitorKit::Diagnostics::osVersion());
    if (!url.isValid()) return;
    if (open)
        open(url);
    else
        QDesktopServices::openUrl(url);
}

} // namespace Brevitor::Support
