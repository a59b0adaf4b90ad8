#include "Brevitor/History/HistoryDetailShare.h"

#include <QUrlQuery>

namespace Brevitor::HistoryShare {

namespace {

// Encoded beforehand, so that QUrlQuery keeps every escape as it is and no "+" is read as a space.
QString encoded(const std::string& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(text.data(), qsizetype(text.size()))));
}

} // namespace

std::optional<QUrl> mail(const std::string& subject, const std::string& body)
{
    // No byte shrinks when encoded: a text longer than the limit is refused before it is encoded.
    if (subject.size() + body.size() > mailLimit) return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), encoded(subject));
    query.addQueryItem(QStringLiteral("body"), encoded(body));
    QUrl address;
    address.setScheme(QStringLiteral("mailto"));
    address.setQuery(query);
    if (std::size_t(address.toEncoded().size()) > mailLimit) return std::nullopt;
    return address;
}

} // namespace Brevitor::HistoryShare
