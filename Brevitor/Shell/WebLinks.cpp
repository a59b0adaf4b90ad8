/*
 * Supplies the build's web addresses, shortens them for display, and checks an address before
 * passing it to the desktop.
 */
#include "Brevitor/Shell/WebLinks.h"

#include "Brevitor/Platform/Desktop/Desktop.h"
#include "BrevitorKit/Platform/Logging/Logger.h"

namespace Brevitor::WebLinks {

QUrl website() { return QUrl(QStringLiteral(BREVITOR_WEBSITE_URL)); }

QUrl privacyPolicy() { return QUrl(QStringLiteral(BREVITOR_PRIVACY_URL)); }

bool isWebAddress(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty()) return false;
    const QString scheme = address.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QString shown(const QUrl& address)
{
    // A path of "/privacy/" becomes "/privacy", and "/" becomes empty, leaving the host alone.
    QString path = address.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    return address.host() + path;
}

bool open(const QUrl& address)
{
    if (!isWebAddress(address)) {
        static const BrevitorKit::Logger logger("open");
        // Only the scheme is logged, which keeps the rest of the refused address out of the log.
        logger.error("Refused to open a link that is not a web address: %{public}s",
            {address.scheme().isEmpty() ? std::string("(no scheme)") : address.scheme().toStdString()});
        return false;
    }
    return desktop().openAddress(address);
}

} // namespace Brevitor::WebLinks
