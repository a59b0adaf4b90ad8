#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BrevitorKit::Testing {

// One scripted answer of the stand-in.
struct StandInReply {
    enum class Action {
        reply,           // answer with status, headers and body
        neverAnswer,     // keep the connection open and say nothing until the stand-in stops
        closeConnection, // drop the connection without a word
        cutBody,         // announce the whole body, send half of it, then drop the connection
        trickle,         // send the body in `pieces` parts, each after waiting `delay`
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Waited before answering; ends early when the stand-in stops.
    std::chrono::milliseconds delay{0};
    Action action = Action::reply;
    std::size_t pieces = 1;
    // False: the body goes in chunks, its length never announced.
    bool announceLength = true;

    static StandInReply json(int status, const nlohmann::json& body);
    static StandInReply text(int status, std::string body, std::string contentType = "text/plain");
    static StandInReply never();
    static StandInReply close();
    static StandInReply cut(std::string body);
    // Status 200 with the headers at once, then the body in `pieces` parts, one every `every`.
    static StandInReply trickle(std::string body, std::size_t pieces, std::chrono::milliseconds every);

    StandInReply withHeader(std::string name, std::string value) &&;
    StandInReply after(std::chrono::milliseconds wait) &&;
    StandInReply withoutLength() &&;
};

// One request as the stand-in received it.
struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    std::string query; // the text after "?", empty when there is none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body's length in bytes, also when only counted.
    std::size_t bodySize = 0;

    // The first header of that name (letter case ignored).
    std::optional<std::string> header(std::string_view name) const;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// A real HTTP server on 127.0.0.1 with a port of the system's choosing, standing in for
// the Glanceway server and the model APIs. Replies are scripted per method and path, in
// order; a request with no scripted reply left gets its path's standing responder's answer
// when one is set, else the default reply (404 unless set). Every request is recorded. Safe
// to use from any thread.
class ServerStandIn {
public:
    ServerStandIn();
    ~ServerStandIn();
    ServerStandIn(const ServerStandIn&) = delete;
    ServerStandIn& operator=(const ServerStandIn&) = delete;

    // Starts listening; throws std::runtime_error when it can't.
    void start();
    // Ends every delay and unanswered request, then stops. Called by the destructor too.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    // The base URL with the path appended ("v1/complete" gives ".../v1/complete").
    std::string url(std::string_view path) const;

    // Queues replies for requests of that method to that path ("/v1/complete").
    void script(const std::string& method, const std::string& path, StandInReply reply);
    void script(const std::string& method, const std::string& path, std::vector<StandInReply> replies);
    void setDefault(StandInReply reply);
    // Answers every request of that method to that path once its scripted replies are used up,
    // with what the function makes of the request; a later one replaces it. It runs on the
    // stand-in's threads, several at once, and must not call the stand-in's own scripting.
    using Responder = std::function<StandInReply(const RecordedRequest& request)>;
    void respond(const std::string& method, const std::string& path, Responder responder);
    // From the next start() on, POST bodies are counted in bodySize but not kept, so the
    // stand-in's memory stays small under large uploads.
    void countBodiesOnly(bool onlyCount) { countBodiesOnly_ = onlyCount; }

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived; false when `timeout` passed first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Server;
    StandInReply nextReply(const RecordedRequest& request);
    // Waits `length`, or until stop; true when the stand-in is stopping.
    bool pause(std::optional<std::chrono::milliseconds> length);

    std::unique_ptr<Server> server_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::pair<std::string, std::string>, std::deque<StandInReply>> scripts_;
    std::map<std::pair<std::string, std::string>, Responder> responders_;
    StandInReply default_;
    std::vector<RecordedRequest> requests_;
    bool countBodiesOnly_ = false;
};

} // namespace BrevitorKit::Testing
