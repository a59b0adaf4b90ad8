/*
 * Checks what is to be opened before the launch() of the current Desktop sees it, and keeps that
 * one shared object. Files must exist, and addresses must pass isOpenable().
 */
#include "Brevitor/Platform/Desktop/Desktop.h"

#include "Brevitor/Platform/Desktop/XdgDesktop.h"

#include <QString>

#include <system_error>

namespace Brevitor {

bool Desktop::openFile(const std::filesystem::path& file)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    // An error while resolving or looking up the path also ends in false.
    if (error || file.empty() || !std::filesystem::exists(absolute, error)) return false;
    return launch(QUrl::fromLocalFile(QString::fromStdString(absolute.lexically_normal().string())));
}

bool Desktop::openAddress(const QUrl& address) { return isOpenable(address) && launch(address); }

bool Desktop::isOpenable(const QUrl& address)
{
    if (!address.isValid()) return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") return !address.host().isEmpty();
    // "mailto:?subject=Hi" has no path but passes by its query, while a bare "mailto:" fails.
    if (scheme == u"mailto") return !address.path().isEmpty() || address.hasQuery();
    return false;
}

namespace {

std::shared_ptr<Desktop>& current()
{
    static std::shared_ptr<Desktop> shared = std::make_shared<XdgDesktop>();
    return shared;
}

} // namespace

Desktop& desktop() { return *current(); }

std::shared_ptr<Desktop> replaceDesktop(std::shared_ptr<Desktop> replacement)
{
    // The caller now owns the old desktop; references from desktop() last only as long as it does.
    auto previous = std::move(current());
    current() = replacement ? std::move(replacement) : std::make_shared<XdgDesktop>();
    return previous;
}

} // namespace Brevitor
