#include "ServerStandIn.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

namespace BrevitorKit::Testing {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    // Names of different length compare unequal. Only A to Z are folded, so the result does not
    // depend on the locale: "Content-Type" equals "content-type".
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The socket of the connection whose request this thread is handling.
thread_local int handledSocket = -1;

// Shuts the server's end of the connection being handled, so the client sees it close
// without any reply. The socket stays open until its connection loop ends.
void dropConnection()
{
    // Only shut down, not closed: the connection loop still owns the descriptor, and closing it
    // here could let the number be reused while that loop goes on using it.
    if (handledSocket >= 0) ::shutdown(handledSocket, SHUT_RDWR);
}

// For a family other than IPv4 or IPv6 the text comes back empty and the port keeps the caller's
// value.
std::string address(const sockaddr_storage& storage, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        port = ntohs(in.sin_port);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    } else if (storage.ss_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(storage);
        port = ntohs(in.sin6_port);
        inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
    }
    return text;
}

// A system call repeated while a signal interrupts it.
template <typename Call>
auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        // errno is read straight after the call, before anything else can change it. Any failure
        // other than an interruption goes back to the caller as the negative result.
        if (result >= 0 || errno != EINTR) return result;
    }
}

// One accepted connection as the library reads and writes it, with a small read buffer.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int socket, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout)
        : socket_(socket), readTimeout_(readTimeout), writeTimeout_(writeTimeout)
    {
    }

    bool is_readable() const override { return wait(POLLIN, readTimeout_); }
    bool is_writable() const override { return wait(POLLOUT, writeTimeout_); }

    ssize_t read(char* data, size_t size) override
    {
        // The socket is read only once the buffer is used up. If 100 bytes arrive and the library
        // asks for them one at a time, one recv serves all 100 reads.
        if (next_ == end_) {
            if (!is_readable()) return -1;
            const ssize_t got = retried([&] { return ::recv(socket_, buffer_, sizeof buffer_, 0); });
            // Zero means the client closed its end and a negative value means an error; next_ and
            // end_ stay equal, so a later read tries the socket again.
            if (got <= 0) return got;
            next_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        // May hand over less than was asked for: with 10 bytes left and 50 wanted, it returns 10,
        // and the next call refills the buffer.
        const std::size_t count = std::min(size, end_ - next_);
        std::memcpy(data, buffer_ + next_, count);
        next_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* data, size_t size) override
    {
        if (!is_writable()) return -1;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE.
        // send may take fewer bytes than given, and the count returned tells the library how far
        // it got.
        return retried([&] { return ::send(socket_, data, size, MSG_NOSIGNAL); });
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        // When the lookup fails, for instance because the client has already gone, ip and port are
        // left as they were.
        if (getpeername(socket_, reinterpret_cast<sockaddr*>(&storage), &length) == 0) ip = address(storage, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        if (getsockname(socket_, reinterpret_cast<sockaddr*>(&storage), &length) == 0) ip = address(storage, port);
    }

    socket_t socket() const override { return socket_; }

private:
    bool wait(short events, std::chrono::microseconds timeout) const
    {
        pollfd watched{socket_, events, 0};
        // Rounded up because poll counts whole milliseconds: 1500 microseconds become 2, and 500
        // become 1 rather than a 0 that would not wait at all.
        const int milliseconds = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
        // A hang-up counts as ready, so that the recv or send that follows reports the closed
        // connection at once. Zero from poll is a timeout and gives false.
        return retried([&] { return ::poll(&watched, 1, milliseconds); }) > 0
            && (watched.revents & (events | POLLHUP)) != 0;
    }

    int socket_;
    std::chrono::microseconds readTimeout_;
    std::chrono::microseconds writeTimeout_;
    char buffer_[4096];
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

// The library's server, with each connection served here, so that a handler holds the
// server's own socket of its connection.
class StandInHTTPServer final : public httplib::Server {
public:
    // Shuts every open connection, so that workers waiting on one wake.
    void dropAll()
    {
        // Holding the lock keeps every listed descriptor open meanwhile, because a connection
        // leaves open_ under the same lock before it is closed.
        std::lock_guard lock(mutex_);
        for (const int socket : open_) ::shutdown(socket, SHUT_RDWR);
    }

private:
    // Runs on a worker thread for the whole life of one connection. It lists the socket for
    // dropAll and sets handledSocket for dropConnection, serves requests until one of the two
    // sides ends it, then undoes both before closing.
    bool process_and_close_socket(socket_t socket) override
    {
        {
            std::lock_guard lock(mutex_);
            open_.insert(socket);
        }
        handledSocket = socket;
        ConnectionStream stream(socket, std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
            std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
        bool served = false;
        // count == 1 tells the library that this is the last request allowed on the connection, so
        // that it closes rather than keeping it alive.
        for (std::size_t count = keep_alive_max_count_; count > 0 && awaitNextRequest(socket); --count) {
            bool closed = false;
            served = process_request(stream, count == 1, closed, nullptr);
            if (!served || closed) break;
        }
        handledSocket = -1;
        {
            std::lock_guard lock(mutex_);
            // Must come before close: the system may give the same number to a new connection at
            // once, and dropAll would then shut the wrong one or this erase would remove its
            // entry.
            open_.erase(socket);
        }
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return served;
    }

    // Waits for the next request of a kept-alive connection, while the server runs.
    bool awaitNextRequest(int socket) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET) {
            pollfd watched{socket, POLLIN, 0};
            // Waits in slices of 50 ms so that a stopped server is noticed soon, not only when the
            // whole keep-alive time has passed.
            const int ready = ::poll(&watched, 1, 50);
            if (ready > 0) return (watched.revents & POLLIN) != 0;
            if (ready < 0 && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        return false;
    }

    std::mutex mutex_;
    std::set<int> open_;
};

bool isAddressField(std::string_view name)
{
    // The library adds these fields to the request headers itself; the handler leaves them out so
    // that the record holds what the client sent.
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
    // Status 200 and plain text; the handler announces the full length and sends half the body.
    StandInReply reply = text(200, std::move(body));
    reply.action = Action::cutBody;
    return reply;
}

StandInReply StandInReply::trickle(std::string body, std::size_t pieces, std::chrono::milliseconds every)
{
    StandInReply reply = text(200, std::move(body));
    reply.action = Action::trickle;
    // At least 1, because the handler divides the body's size by it.
    reply.pieces = std::max<std::size_t>(pieces, 1);
    reply.delay = every;
    return reply;
}

StandInReply StandInReply::withHeader(std::string name, std::string value) &&
{
    // Adds without replacing. A second content-type still takes effect, because the handler keeps
    // the last one it finds.
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

StandInReply StandInReply::after(std::chrono::milliseconds wait) &&
{
    // On a trickle reply this replaces the wait between pieces, since both use the same field; it
    // does not add a wait before the headers.
    delay = wait;
    return std::move(*this);
}

StandInReply StandInReply::withoutLength() &&
{
    // Matters for plain and trickled replies. A cut reply still announces its length, as the
    // handler tests for cutBody first.
    announceLength = false;
    return std::move(*this);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [field, value] : headers)
        if (sameName(field, name)) return value;
    return std::nullopt;
}

// The listener thread uses http, so it has to be joined before this is destroyed; destroying a
// joinable std::thread ends the program.
struct ServerStandIn::Server {
    StandInHTTPServer http;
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
        // Cleared so that delays work again after an earlier stop. Scripts, responders and
        // recorded requests carry over from one run to the next.
        stopped_ = false;
    }
    server_ = std::make_unique<Server>();
    auto& http = server_->http;
    // Limits to about a second how long an idle connection holds a worker in awaitNextRequest.
    http.set_keep_alive_timeout(1);

    const auto handle = [this](const httplib::Request& request, httplib::Response& response,
                            std::optional<std::size_t> countedBytes) {
        RecordedRequest record;
        record.method = request.method;
        record.path = request.path;
        // Taken from the raw target, so the query stays as the client wrote it: "/v1/x?a=1" gives
        // "a=1".
        if (const auto mark = request.target.find('?'); mark != std::string::npos)
            record.query = request.target.substr(mark + 1);
        for (const auto& [name, value] : request.headers)
            if (!isAddressField(name)) record.headers.emplace_back(name, value);
        record.body = request.body;
        record.bodySize = countedBytes.value_or(request.body.size());
        {
            // Recorded before a reply is chosen, so that waitForRequests also sees requests whose
            // answer is delayed or withheld.
            std::lock_guard lock(mutex_);
            requests_.push_back(record);
        }
        arrived_.notify_all();

        const StandInReply reply = nextReply(record);
        const bool trickles = reply.action == StandInReply::Action::trickle;
        if (!trickles && reply.delay.count() > 0 && pause(reply.delay)) {
            dropConnection();
            return;
        }
        switch (reply.action) {
        case StandInReply::Action::neverAnswer:
            // Holds this worker until stop, then falls through to drop the connection.
            pause(std::nullopt);
            [[fallthrough]];
        case StandInReply::Action::closeConnection:
            // The library still tries to send a response once the handler returns; with the socket
            // shut, nothing of it reaches the client.
            dropConnection();
            return;
        case StandInReply::Action::reply:
        case StandInReply::Action::cutBody:
        case StandInReply::Action::trickle:
            break;
        }

        response.status = reply.status;
        std::string contentType = "application/octet-stream";
        for (const auto& [name, value] : reply.headers) {
            // The content type is handed over together with the body, not as a header of its own.
            // A reply with an empty plain body therefore goes out without it.
            if (sameName(name, "content-type"))
                contentType = value;
            else
                response.set_header(name, value);
        }
        if (reply.action == StandInReply::Action::cutBody) {
            // The library calls the provider after this handler has returned, when reply is gone,
            // so the provider keeps its own copy.
            const std::string body = reply.body;
            response.set_content_provider(body.size(), contentType,
                [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // An 11-byte body is announced as 11; the first call sends 5, and the second,
                    // at offset 5, returns false, which makes the library give up the connection.
                    if (offset > 0) return false;
                    sink.write(body.data(), body.size() / 2);
                    return true;
                });
        } else if (trickles || !reply.announceLength) {
            auto body = std::make_shared<const std::string>(reply.body);
            // Rounded up so that the pieces cover the whole body: 10 bytes in 3 pieces go as 4, 4
            // and 2. A short body may need fewer pieces than asked: 5 bytes in 4 go as 2, 2 and 1.
            const std::size_t piece = trickles ? (body->size() + reply.pieces - 1) / reply.pieces : body->size();
            const auto every = trickles ? reply.delay : std::chrono::milliseconds(0);
            // Returns false to end the body early, when the stand-in stops.
            auto next = [this, body, piece, every](std::size_t offset, httplib::DataSink& sink) {
                // The wait comes before each piece, the first included, so the headers reach the
                // client ahead of any body.
                if (every.count() > 0 && pause(every)) return false;
                sink.write(body->data() + offset, std::min(piece, body->size() - offset));
                return true;
            };
            if (reply.announceLength) {
                response.set_content_provider(body->size(), contentType,
                    [next](std::size_t offset, std::size_t, httplib::DataSink& sink) { return next(offset, sink); });
            } else {
                response.set_chunked_content_provider(contentType,
                    [next, body](std::size_t offset, httplib::DataSink& sink) {
                        // Without a length the library cannot tell where the body ends and keeps
                        // calling until done is called. An empty body finishes on the first call.
                        if (offset >= body->size()) {
                            sink.done();
                            return true;
                        }
                        return next(offset, sink);
                    });
            }
        } else if (!reply.body.empty()) {
            response.set_content(reply.body, contentType);
        }
    };
    httplib::Server::Handler handler = [handle](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, std::nullopt);
    };
    // The library also sends HEAD requests to the GET handlers; nextReply looks them up as GET.
    http.Get(".*", handler);
    if (countBodiesOnly_) {
        http.Post(".*", [handle](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& read) {
            std::size_t bytes = 0;
            // Each part is counted and let go, so request.body stays empty. The request is
            // recorded only after the whole body has been read.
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

    // Bound on the calling thread, so that port_ is known and a failure can be thrown from start
    // before any thread exists.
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
    // Shared because the server keeps the new_task_queue function, and with it this state, after
    // start has returned.
    auto ready = std::make_shared<Ready>();
    http.new_task_queue = [ready]() -> httplib::TaskQueue* {
        {
            std::lock_guard lock(ready->mutex);
            ready->listening = true;
        }
        ready->changed.notify_all();
        // The library takes ownership of the pool and deletes it when its accept loop ends.
        return new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
    };
    server_->listener = std::thread([&http] { http.listen_after_bind(); });
    std::unique_lock lock(ready->mutex);
    ready->changed.wait(lock, [&] { return ready->listening; });
}

void ServerStandIn::stop()
{
    // Makes a repeated stop, or one without a start, do nothing; the fixture stops the server and
    // the destructor then calls this again.
    if (!server_) return;
    {
        std::lock_guard lock(mutex_);
        // Set before notifying and under the lock, so that a pause about to begin sees it too and
        // does not sleep through the stop.
        stopped_ = true;
    }
    stopping_.notify_all();
    // Wakes workers blocked on a socket. The join below waits for the accept loop, which in turn
    // waits for the workers, so one left waiting would hold it up.
    server_->http.dropAll();
    server_->http.stop();
    if (server_->listener.joinable()) server_->listener.join();
    server_.reset();
}

std::string ServerStandIn::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ServerStandIn::url(std::string_view path) const
{
    std::string address = baseURL();
    // An empty path gives the base URL with a single slash.
    if (!path.starts_with('/')) address += '/';
    address += path;
    return address;
}

void ServerStandIn::script(const std::string& method, const std::string& path, StandInReply reply)
{
    std::lock_guard lock(mutex_);
    // Added behind replies already queued for the same key, also while the server runs. The path
    // is matched exactly and without the query.
    scripts_[{method, path}].push_back(std::move(reply));
}

void ServerStandIn::script(const std::string& method, const std::string& path, std::vector<StandInReply> replies)
{
    // One lock for the whole list, so that no request is answered between two of its replies.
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
    // Returns a copy, which later requests do not change.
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
    // Counts all requests since construction, not since this call, and returns at once when enough
    // are already there.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void ServerStandIn::respond(const std::string& method, const std::string& path, Responder responder)
{
    std::lock_guard lock(mutex_);
    responders_[{method, path}] = std::move(responder);
}

StandInReply ServerStandIn::nextReply(const RecordedRequest& request)
{
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        // A HEAD is answered from the GET script, as a GET would be.
        const std::string scripted = request.method == "HEAD" ? "GET" : request.method;
        auto found = scripts_.find({scripted, request.path});
        // A used-up queue stays in the map but empty, so it is passed over. With two replies
        // scripted and a responder set, the third request goes to the responder.
        if (found != scripts_.end() && !found->second.empty()) {
            StandInReply reply = std::move(found->second.front());
            found->second.pop_front();
            return reply;
        }
        const auto standing = responders_.find({scripted, request.path});
        if (standing == responders_.end()) return default_;
        // Copied so that it can run without the lock, even if respond replaces it meanwhile.
        responder = standing->second;
    }
    // Outside the lock: an answer may take its time while other requests go on.
    return responder(request);
}

bool ServerStandIn::pause(std::optional<std::chrono::milliseconds> length)
{
    std::unique_lock lock(mutex_);
    if (!length) {
        // The condition is tested before sleeping, so a stop that came earlier returns at once.
        stopping_.wait(lock, [&] { return stopped_; });
        return true;
    }
    return stopping_.wait_for(lock, *length, [&] { return stopped_; });
}

} // namespace BrevitorKit::Testing
