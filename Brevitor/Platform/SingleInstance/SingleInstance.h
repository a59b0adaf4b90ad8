#pragma once

#include "Brevitor/Platform/SingleInstance/ServiceProvider.h"

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Brevitor {

// One Glanceway per user. A launch asks the user's session bus for the name that is the
// application id, exporting the ServiceProvider first, so that a call can never find the name
// owned and the object missing. The bus hands the name to exactly one of any launches at once:
// that one runs, and every other hands its files over and exits. A process that ends, however
// it ends, frees the name. Without a session bus, the launch runs as the only one.
class SingleInstance {
public:
    enum class Role {
        first, // owns the name and exports the provider
        second, // another Glanceway owns the name: hand over and exit
        alone, // no bus to ask: runs without the provider
    };

    static QString serviceName();
    // "/" and the application id's parts: /app/glanceway/Glanceway.
    static QString objectPath();

    // Asks the bus for the name. Without a bus, or when the bus refuses to answer, the role is
    // alone and one line says why (category "open").
    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }
    // The exported provider while the role is first; none otherwise.
    ServiceProvider* provider() const { return provider_.get(); }

    // The second launch's part: sends the launch's arguments to the running Glanceway as file
    // URIs (summarizeFile), or asks it to come forward (activate) when there are none. An error
    // reply is printed to `errors`; returns the exit status, 0 when the call was answered and
    // 1 otherwise.
    int handOver(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
        std::FILE* errors) const;

    // What a launch's arguments stand for, in order: an argument that begins with a URI scheme
    // and "://" as it is; any other a path, taken from the working directory when relative and
    // written as a file URI whose bytes are percent-encoded, whatever their encoding.
    static QStringList fileURIs(
        const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory);
    // The same as URLs, for the first launch's own files.
    static QList<QUrl> launchURLs(
        const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory);

private:
    QDBusConnection bus_;
    Role role_ = Role::alone;
    std::unique_ptr<ServiceProvider> provider_;
};

} // namespace Brevitor
