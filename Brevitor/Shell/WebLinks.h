#pragma once

#include <QString>
#include <QUrl>

// The maker's web addresses, set by the build, and the one way they reach the desktop: only an
// http or https address with a host is handed on; anything else (a file:, javascript: or mail
// address a build may name) is refused and logged.
namespace Brevitor::WebLinks {

// BREVITOR_WEBSITE_URL.
QUrl website();
// BREVITOR_PRIVACY_URL: the site's "/privacy" unless the build names another page.
QUrl privacyPolicy();

// Whether the address is http or https with a host.
bool isWebAddress(const QUrl& address);

// The address as a link shows it: its host and path, without the scheme or a trailing slash.
QString shown(const QUrl& address);

// Hands a web address to the application's desktop; false, with nothing handed on and a log
// line in "open", for any other.
bool open(const QUrl& address);

} // namespace Brevitor::WebLinks
