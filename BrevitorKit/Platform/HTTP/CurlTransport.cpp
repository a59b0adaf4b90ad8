#include "BrevitorKit/Platform/HTTP/CurlTransport.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace BrevitorKit {

namespace {

void initialiseCurlOnce()
{
    // A function-local static is initialised once, even when the first sends race.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw TransportError(TransportError::Code::other,
            std::string("The HTTP client could not start: ") + curl_easy_strerror(result));
}

// What one transfer collects while it runs.
struct Transfer {
    CURL* easy = nullptr;
    std::size_t maxBytes = 0;
    bool overCap = false;
    std::string body;
    HTTPHeaders headers;
    // Checked while collecting, so that a reply of countless pieces does not hold up a stop.
    std::stop_token token;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.token.stop_requested()) return 0; // ends the transfer; the send is then cancelled
    const std::size_t length = size * count;
    if (length > transfer.maxBytes - transfer.body.size()) {
        transfer.overCap = true;
        return 0; // fails the transfer with a write error
    }
    if (transfer.body.empty()) {
        // An announced length is held at once, so the body never grows by copying.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
            && announced > 0 && static_cast<std::uint64_t>(announced) <= transfer.maxBytes)
            transfer.body.reserve(static_cast<std::size_t>(announced));
    } else if (transfer.body.size() + length > transfer.body.capacity()) {
        // Doubling, but never past the cap.
        transfer.body.reserve(std::min(transfer.maxBytes, std::max(transfer.body.size() + length, transfer.body.capacity() * 2)));
    }
    transfer.body.append(data, length);
    return length;
}

std::string_view trimmedField(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.token.stop_requested()) return 0;
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim reply (100 Continue) came before; keep only the last.
        transfer.headers = {};
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string name(trimmedField(line.substr(0, colon)));
    if (name.empty()) return length;
    // Repeated fields are joined with a comma, as HTTP allows.
    transfer.headers.add(std::move(name), trimmedField(line.substr(colon + 1)));
    return length;
}

bool holdsLineBreak(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

bool isExpect(std::string_view name)
{
    return std::ranges::equal(name, std::string_view("expect"),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

curl_slist* headerLines(const HTTPHeaders& headers)
{
    curl_slist* lines = nullptr;
    bool hasExpect = false;
    auto append = [&lines](const std::string& line) {
        curl_slist* grown = curl_slist_append(lines, line.c_str());
        if (!grown) {
            curl_slist_free_all(lines);
            throw TransportError(TransportError::Code::other, "The HTTP client ran out of memory.");
        }
        lines = grown;
    };
    for (const auto& [name, value] : headers.fields()) {
        if (name.empty() || name.find(':') != std::string::npos || holdsLineBreak(name) || holdsLineBreak(value)) {
            curl_slist_free_all(lines);
            throw TransportError(TransportError::Code::badURL, "A request header field is not valid HTTP.");
        }
        if (isExpect(name)) hasExpect = true;
        // "name;" is how the client is told to send a field with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // Large bodies go at once, without waiting for a 100 Continue.
    if (!hasExpect) append("Expect:");
    return lines;
}

// The longest a send may go without a byte moving either way, connecting included.
std::chrono::milliseconds idleLimit(double seconds)
{
    // Without a usable time-out the send is bounded like any request by default.
    if (!(seconds > 0) || !std::isfinite(seconds)) seconds = 60;
    const double milliseconds = std::ceil(std::min(seconds, 30.0 * 86400.0) * 1000.0);
    return std::chrono::milliseconds(std::max(1L, static_cast<long>(milliseconds)));
}

// Every byte sent or received so far, headers included.
curl_off_t bytesMoved(CURL* easy)
{
    curl_off_t sent = 0, received = 0;
    long headerBytes = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes);
    return sent + received + headerBytes;
}

std::string lowercased(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

// The scheme of the address as the client reads it, lower-cased; empty when it reads none.
std::string schemeOf(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* scheme = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK
        || curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return {};
    std::string result = lowercased(scheme);
    curl_free(scheme);
    return result;
}

// The hosts no proxy is used for. Requests carry the account key: plain http (allowed only
// to this machine) would show it to a proxy in the clear, and a request to this machine has
// no business leaving it. The user's own exceptions still hold for the rest.
std::string noProxyHosts(const std::string& url)
{
    if (schemeOf(url) != "https") return "*";
    std::string hosts = "localhost,127.0.0.0/8,::1";
    const char* own = std::getenv("no_proxy");
    if (!own || !*own) own = std::getenv("NO_PROXY");
    if (own && *own) {
        if (std::string_view(own) == "*") return "*";
        hosts += ',';
        hosts += own;
    }
    return hosts;
}

std::string describe(std::string_view summary, const char* details)
{
    std::string text(summary);
    if (details && *details) {
        text += " (";
        text += details;
        text += ")";
    }
    return text;
}

[[noreturn]] void fail(CURLcode result, const Transfer& transfer, const char* errors, std::size_t maxBytes)
{
    const char* details = *errors ? errors : curl_easy_strerror(result);
    using Code = TransportError::Code;
    // Not a passing fault: the same reply would come again, so no retry may ask for it.
    if ((result == CURLE_WRITE_ERROR && transfer.overCap) || result == CURLE_FILESIZE_EXCEEDED)
        throw LLMError::decoding(
            "The server's reply was larger than " + std::to_string(maxBytes) + " bytes, so it was not read.");
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        throw TransportError(Code::timedOut, describe("The request timed out.", details));
    case CURLE_COULDNT_CONNECT:
        throw TransportError(Code::cannotConnect, describe("Could not connect to the server.", details));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw TransportError(Code::cannotConnect, describe("The server's name could not be resolved.", details));
    case CURLE_URL_MALFORMAT:
        throw TransportError(Code::badURL, describe("The address is not a valid URL.", details));
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only HTTP and HTTPS are loaded; anything else has no HTTP response.
        throw LLMError::transport("Non-HTTP response");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        throw TransportError(Code::other, describe("A secure connection to the server could not be made.", details));
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        throw TransportError(Code::other, describe("The network connection was lost.", details));
    default:
        throw TransportError(Code::other, describe("The request failed.", details));
    }
}

// The handles of one send, released in the order the client asks for.
struct Session {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        if (added) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }
};

void configure(CURL* easy, const HTTPRequest& request, curl_slist* headers, Transfer& transfer, char* errors)
{
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxyHosts(request.url).c_str());
    // The time-out bounds silence, not the whole send: connecting, then every stretch without
    // a byte moving (watched in send), as a slow but steady upload of a large piece may take long.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idleLimit(request.timeoutSeconds).count()));
    // A reply announced over the cap is refused before its body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBytes));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);

    const std::string& method = request.method;
    if (request.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

void check(CURLMcode code)
{
    if (code != CURLM_OK) throw TransportError(TransportError::Code::other, curl_multi_strerror(code));
}

} // namespace

CurlTransport::CurlTransport(std::size_t maxReplyBytes) : maxReplyBytes_(maxReplyBytes) {}

HTTPReply CurlTransport::send(const HTTPRequest& request, std::stop_token token)
{
    throwIfCancelled(token);
    initialiseCurlOnce();

    // The handles point into these two, so they are declared first and outlive the session.
    Transfer transfer;
    transfer.maxBytes = maxReplyBytes_;
    transfer.token = token;
    char errors[CURL_ERROR_SIZE] = {};
    Session session;
    session.headers = headerLines(request.headers);
    session.multi = curl_multi_init();
    session.easy = curl_easy_init();
    if (!session.multi || !session.easy)
        throw TransportError(TransportError::Code::other, "The HTTP client could not start a request.");
    transfer.easy = session.easy;
    configure(session.easy, request, session.headers, transfer, errors);
    check(curl_multi_add_handle(session.multi, session.easy));
    session.added = true;

    // A stop wakes the wait below at once. Declared after the session, so it is gone
    // before the handles are released.
    std::atomic<bool> stopped = false;
    std::stop_callback wake(token, [&] {
        stopped = true;
        curl_multi_wakeup(session.multi);
    });

    using Clock = std::chrono::steady_clock;
    const auto idle = idleLimit(request.timeoutSeconds);
    auto lastMoved = Clock::now();
    curl_off_t moved = 0;
    bool silent = false;
    int running = 1;
    while (!stopped) {
        check(curl_multi_perform(session.multi, &running));
        if (running == 0) break;
        const auto now = Clock::now();
        if (const curl_off_t total = bytesMoved(session.easy); total != moved) {
            moved = total;
            lastMoved = now;
        } else if (now - lastMoved >= idle) {
            silent = true;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(idle - (now - lastMoved));
        // Waits for the socket, the client's own next deadline, the idle limit or a wakeup; no spinning.
        check(curl_multi_poll(session.multi, nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)), nullptr));
    }
    if (stopped || token.stop_requested()) throw Cancelled();
    if (silent)
        throw TransportError(TransportError::Code::timedOut,
            describe("The request timed out.",
                ("nothing was sent or received for " + std::to_string(idle.count()) + " ms").c_str()));

    CURLcode result = CURLE_OK;
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(session.multi, &remaining))
        if (message->msg == CURLMSG_DONE && message->easy_handle == session.easy) result = message->data.result;
    if (result != CURLE_OK) fail(result, transfer, errors, maxReplyBytes_);

    long status = 0;
    curl_easy_getinfo(session.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) throw LLMError::transport("Non-HTTP response");
    return HTTPReply{std::move(transfer.body), HTTPResponse{static_cast<int>(status), std::move(transfer.headers)}};
}

} // namespace BrevitorKit
