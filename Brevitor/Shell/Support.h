#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

// Mail to support, composed in the user's mail program with the versions filled in.
namespace Brevitor::Support {

// The support address, from the kit.
const QString& address();

// "mailto:" the address, with "subject" and then "body": three line breaks, an em dash, a line
// break, then "Glanceway ", the version text ("1.4 (27)", "?" for a missing value), " · " and
// the system's name and version. Every character but letters, digits and "-._~" is
// percent-encoded, spaces as %20.
QUrl mailURL(const QString& subject, const std::optional<std::string>& shortVersion,
    const std::optional<std::string>& build, const std::string& system);

// Hands the mail URL to the desktop (never to a shell); `open` stands in for the desktop.
void email(const QString& subject, const std::function<bool(const QUrl&)>& open = {});

} // namespace Brevitor::Support
