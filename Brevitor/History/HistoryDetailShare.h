#pragma once

#include <QUrl>

#include <cstddef>
#include <optional>
#include <string>

// How the detail view shares an entry's Markdown on Linux: as a mail, through the desktop's mail
// program, or on the clipboard.
namespace Brevitor::HistoryShare {

// The longest mail address handed on, in encoded bytes: mail programs refuse longer ones.
constexpr std::size_t mailLimit = 100000;

// "mailto:" with the subject and the body, each percent-encoded whole ("&", "+", "#" and "="
// included), so that any text decodes back as it was; none when the address would be longer
// than mailLimit.
std::optional<QUrl> mail(const std::string& subject, const std::string& body);

} // namespace Brevitor::HistoryShare
