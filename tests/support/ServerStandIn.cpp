#include "ServerStandIn.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace BrevitorKit::Testing {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::optional<int> port(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return std::nullopt;
}

// Shuts the server's end of the connection from `clientPort` to `serverPort`, so the
// client sees it close without any reply. The library does not hand its sockets to
// handlers, so the socket is found among the process's descriptors.
void dropConnection(int serverPort, int clientPort)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int descriptor = 0;
        try {
            descriptor = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        struct stat status {};
        if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        if (port(local) == serverPort && port(peer) == clientPort) {
            ::shutdown(descriptor, SHUT_RDWR);
            return;
        }
    }
}

bool isAddressField(std::string_view name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

StandInReply StandInReply::json(int status, const nlohmann::json& body)
{
    return text(status, body.dump(), "application/json");
}

StandInReply StandInReply::text(int status, std::string body, std::string contentType)
{
    StandInReply reply;
    reply.status = status;
    reply.headers.emplace_back("content-type", std::move(contentType));
    reply.body = std::move(body);
    return reply;
}

StandInReply StandInReply::never()
{
    StandInReply reply;
    reply.action = Action::neverAnswer;
    return reply;
}

StandInReply StandInReply::close()
{
    StandInReply reply;
    reply.action = Action::closeConnection;
    return reply;
}

StandInReply StandInReply::cut(std::string body)
{
    StandInReply reply = text(200, std::move(body));
    reply.action = Action::cutBody;
    return reply;
}

StandInReply StandInReply::withHeader(std::string name, std::string value) &&
{
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

StandInReply StandInReply::after(std::chrono::milliseconds wait) &&
{
    delay = wait;
    return std::move(*this);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [field, value] : headers)
        if (sameName(field, name)) return value;
    return std::nullopt;
}

struct ServerStandIn::Server {
    httplib::Server http;
    std::thread listener;
};

ServerStandIn::ServerStandIn() : default_(StandInReply::text(404, "Not scripted.")) {}

ServerStandIn::~ServerStandIn() { stop(); }

void ServerStandIn::start()
{
    // A client that hangs up mid-reply must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    {
        std::lock_guard lock(mutex_);
        stopped_ = false;
    }
    server_ = std::make_unique<Server>();
    auto& http = server_->http;
    http.set_keep_alive_timeout(1);

    const auto handle = [this](const httplib::Request& request, httplib::Response& response,
                            std::optional<std::size_t> countedBytes) {
        RecordedRequest record;
        record.method = request.method;
        record.path = request.path;
        if (const auto mark = request.target.find('?'); mark != std::string::npos)
            record.query = request.target.substr(mark + 1);
        for (const auto& [name, value] : request.headers)
            if (!isAddressField(name)) record.headers.emplace_back(name, value);
        record.body = request.body;
        record.bodySize = countedBytes.value_or(request.body.size());
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(record));
        }
        arrived_.notify_all();

        const StandInReply reply = nextReply(request.method, request.path);
        if (reply.delay.count() > 0 && pause(reply.delay)) {
            dropConnection(request.local_port, request.remote_port);
            return;
        }
        switch (reply.action) {
        case StandInReply::Action::neverAnswer:
            pause(std::nullopt);
            [[fallthrough]];
        case StandInReply::Action::closeConnection:
            dropConnection(request.local_port, request.remote_port);
            return;
        case StandInReply::Action::reply:
        case StandInReply::Action::cutBody:
            break;
        }

        response.status = reply.status;
        std::string contentType = "application/octet-stream";
        for (const auto& [name, value] : reply.headers) {
            if (sameName(name, "content-type"))
                contentType = value;
            else
                response.set_header(name, value);
        }
        if (reply.action == StandInReply::Action::cutBody) {
            const std::string body = reply.body;
            response.set_content_provider(body.size(), contentType,
                [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) return false;
                    sink.write(body.data(), body.size() / 2);
                    return true;
                });
        } else if (!reply.body.empty()) {
            response.set_content(reply.body, contentType);
        }
    };
    httplib::Server::Handler handler = [handle](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, std::nullopt);
    };
    http.Get(".*", handler);
    if (countBodiesOnly_) {
        http.Post(".*", [handle](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& read) {
            std::size_t bytes = 0;
            read([&bytes](const char*, std::size_t length) {
                bytes += length;
                return true;
            });
            handle(request, response, bytes);
        });
    } else {
        http.Post(".*", handler);
    }
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);

    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        server_.reset();
        throw std::runtime_error("The server stand-in could not listen on 127.0.0.1.");
    }
    // The library makes its worker pool once its accept loop runs; until then a stop would
    // be missed, so start returns only after that.
    struct Ready {
        std::mutex mutex;
        std::condition_variable changed;
        bool listening = false;
    };
    auto ready = std::make_shared<Ready>();
    http.new_task_queue = [ready]() -> httplib::TaskQueue* {
        {
            std::lock_guard lock(ready->mutex);
            ready->listening = true;
        }
        ready->changed.notify_all();
        return new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
    };
    server_->listener = std::thread([&http] { http.listen_after_bind(); });
    std::unique_lock lock(ready->mutex);
    ready->changed.wait(lock, [&] { return ready->listening; });
}

void ServerStandIn::stop()
{
    if (!server_) return;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_->http.stop();
    if (server_->listener.joinable()) server_->listener.join();
    server_.reset();
}

std::string ServerStandIn::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ServerStandIn::url(std::string_view path) const
{
    std::string address = baseURL();
    if (!path.starts_with('/')) address += '/';
    address += path;
    return address;
}

void ServerStandIn::script(const std::string& method, const std::string& path, StandInReply reply)
{
    std::lock_guard lock(mutex_);
    scripts_[{method, path}].push_back(std::move(reply));
}

void ServerStandIn::script(const std::string& method, const std::string& path, std::vector<StandInReply> replies)
{
    std::lock_guard lock(mutex_);
    auto& queue = scripts_[{method, path}];
    for (auto& reply : replies) queue.push_back(std::move(reply));
}

void ServerStandIn::setDefault(StandInReply reply)
{
    std::lock_guard lock(mutex_);
    default_ = std::move(reply);
}

std::vector<RecordedRequest> ServerStandIn::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ServerStandIn::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool ServerStandIn::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

StandInReply ServerStandIn::nextReply(const std::string& method, const std::string& path)
{
    std::lock_guard lock(mutex_);
    // A HEAD is answered from the GET script, as a GET would be.
    const std::string scripted = method == "HEAD" ? "GET" : method;
    auto found = scripts_.find({scripted, path});
    if (found == scripts_.end() || found->second.empty()) return default_;
    StandInReply reply = std::move(found->second.front());
    found->second.pop_front();
    return reply;
}

bool ServerStandIn::pause(std::optional<std::chrono::milliseconds> length)
{
    std::unique_lock lock(mutex_);
    if (!length) {
        stopping_.wait(lock, [&] { return stopped_; });
        return true;
    }
    return stopping_.wait_for(lock, *length, [&] { return stopped_; });
}

} // namespace BrevitorKit::Testing
