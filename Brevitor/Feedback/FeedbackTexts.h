#pragma once

#include <QString>
#include <QUrl>

// The feedback views' own words, each kept once.
namespace Brevitor::FeedbackTexts {

inline const QString question = QStringLiteral("How is Glanceway working for you?");

// The product's public web site as the texts name it: the host of the configured address.
inline QString websiteName()
{
    const QUrl address(QStringLiteral(BREVITOR_WEBSITE_URL));
    return address.host().isEmpty() ? QStringLiteral(BREVITOR_WEBSITE_URL) : address.host();
}

} // namespace Brevitor::FeedbackTexts
