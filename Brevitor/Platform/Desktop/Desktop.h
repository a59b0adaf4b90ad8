#pragma once

#include <QUrl>

#include <filesystem>
#include <memory>

namespace Brevitor {

// The desktop's ways of opening things for the user: a local file with its default
// application, and an address in the browser or the mail program. Only web and mail addresses
// are ever handed on, and nothing is run through a shell. The application has one, which tests
// replace with a fake that records what it was handed.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens the file at `file` (made absolute) with its default application. False, with
    // nothing handed on, when nothing is there; otherwise whether the desktop took it.
    bool openFile(const std::filesystem::path& file);
    // Opens `address` when isOpenable allows it; false, with nothing handed on, otherwise.
    bool openAddress(const QUrl& address);

    // Whether an address may be opened: a valid http or https address with a host, or a mailto
    // address with a recipient or at least a subject or body.
    static bool isOpenable(const QUrl& address);

protected:
    // Hands a file URL or an allowed address to the desktop; whether it was taken.
    virtual bool launch(const QUrl& target) = 0;
};

// The application's desktop: an XdgDesktop unless a test put another in place. GUI thread.
Desktop& desktop();
// Puts `replacement` in place (none: the XdgDesktop again) and gives back the one it replaces.
std::shared_ptr<Desktop> replaceDesktop(std::shared_ptr<Desktop> replacement);

} // namespace Brevitor
