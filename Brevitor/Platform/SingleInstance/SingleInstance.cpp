/*
 * Settles at construction which role a launch plays, and turns command-line arguments into file
 * URIs. The constructor exports the provider, then asks for the name, and takes the export back on
 * each path where the name is not won, so afterwards provider_ is set exactly when the role is
 * first. handOver() and launchURLs() both go through fileURIs(), so an argument is read the same
 * way in either launch.
 */
#include "Brevitor/Platform/SingleInstance/SingleInstance.h"

#include "BrevitorKit/Platform/Logging/Logger.h"

#include <QByteArray>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace Brevitor {

namespace {

const BrevitorKit::Logger& logger()
{
    static const BrevitorKit::Logger log("open");
    return log;
}

void runsAlone(const QString& why)
{
    logger().notice("Running as the only Glanceway: %{public}s", {why.toStdString()});
}

// A URI scheme (a letter, then letters, digits, "+", "-" or ".") followed by "://".
bool isAddress(const std::string& argument)
{
    const auto colon = argument.find("://");
    // A match at position 0 means an empty scheme, as in "://x", which then counts as a path.
    if (colon == std::string::npos || colon == 0) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(argument[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = argument[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

} // namespace

QString SingleInstance::serviceName() { return QStringLiteral(BREVITOR_APP_ID); }

QString SingleInstance::objectPath()
{
    return QLatin1Char('/') + serviceName().replace(QLatin1Char('.'), QLatin1Char('/'));
}

SingleInstance::SingleInstance(QDBusConnection bus)
    : bus_(std::move(bus))
{
    // The early returns here and below leave role_ at its default, alone.
    if (!bus_.isConnected()) {
        const auto error = bus_.lastError();
        runsAlone(QStringLiteral("no session bus")
            + (error.isValid() && !error.message().isEmpty() ? QStringLiteral(" (") + error.message() + QLatin1Char(')')
                                                             : QString()));
        return;
    }
    provider_ = std::make_unique<ServiceProvider>();
    if (!bus_.registerObject(objectPath(), provider_.get(), QDBusConnection::ExportScriptableSlots)) {
        provider_.reset();
        runsAlone(QStringLiteral("the session bus took no object at ") + objectPath());
        return;
    }
    // DontQueueService makes the answer final: a launch that loses is not put in line for the
    // name, so it cannot become the owner later while handing over. DontAllowReplacement keeps a
    // later launch from taking the name away.
    const auto reply = bus_.interface()->registerService(
        serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        bus_.unregisterObject(objectPath());
        provider_.reset();
        runsAlone(QStringLiteral("the session bus did not give the name: ") + reply.error().message());
        return;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        role_ = Role::first;
        return;
    }
    bus_.unregisterObject(objectPath());
    provider_.reset();
    role_ = Role::second;
}

SingleInstance::~SingleInstance()
{
    // No provider means the name was never won, so there is nothing to give back. The name is
    // released before the object, so that no caller finds the name owned and the object gone.
    if (!provider_) return;
    bus_.unregisterService(serviceName());
    bus_.unregisterObject(objectPath());
}

QStringList SingleInstance::fileURIs(
    const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory)
{
    QStringList uris;
    uris.reserve(qsizetype(arguments.size()));
    for (const auto& argument : arguments) {
        if (isAddress(argument)) {
            uris.push_back(QString::fromUtf8(argument));
            continue;
        }
        std::filesystem::path path(argument);
        if (path.is_relative()) path = workingDirectory / path;
        const auto bytes = path.lexically_normal().native();
        uris.push_back(QStringLiteral("file://")
            + QString::fromLatin1(QByteArray::fromStdString(bytes).toPercentEncoding(QByteArrayLiteral("/"))));
    }
    return uris;
}

QList<QUrl> SingleInstance::launchURLs(
    const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory)
{
    QList<QUrl> urls;
    for (const auto& uri : fileURIs(arguments, workingDirectory))
        urls.push_back(QUrl(uri));
    return urls;
}

int SingleInstance::handOver(
    const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory, std::FILE* errors) const
{
    const auto uris = fileURIs(arguments, workingDirectory);
    auto call = QDBusMessage::createMethodCall(serviceName(), objectPath(), serviceName(),
        uris.isEmpty() ? QStringLiteral("activate") : QStringLiteral("summarizeFile"));
    // The whole list travels as one argument, matching the single string-list parameter of the
    // slot.
    if (!uris.isEmpty()) call << uris;
    // Waits for the running instance, which holds its reply back until it has finished launching.
    // If the bus's default time limit passes first, that arrives as an error reply too.
    const auto reply = bus_.call(call, QDBus::Block);
    if (reply.type() != QDBusMessage::ErrorMessage) return 0;
    const auto text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    std::fprintf(errors, "%s\n", text.toLocal8Bit().constData());
    std::fflush(errors);
    return 1;
}

} // namespace Brevitor
