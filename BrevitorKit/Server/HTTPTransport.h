#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace BrevitorKit {

// Header fields in the order they were set. Names compare without regard to letter case.
// Setting and reading a field cost the same however many fields there are.
class HTTPHeaders {
public:
    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields);

    // Replaces any field of the same name.
    void set(std::string name, std::string value);
    // Joins the value to any field of the same name with a comma, as HTTP reads repeated fields.
    void add(std::string name, std::string_view value);
    std::optional<std::string> value(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

    bool operator==(const HTTPHeaders& other) const { return fields_ == other.fields_; }

private:
    // The position of the field with that name, or none.
    std::optional<std::size_t> find(std::string_view name) const;

    std::vector<std::pair<std::string, std::string>> fields_;
    // Lower-cased name to its position in fields_.
    std::unordered_map<std::string, std::size_t> positions_;
};

struct HTTPRequest {
    std::string url;
    std::string method = "GET";
    HTTPHeaders headers;
    std::optional<std::string> body;
    double timeoutSeconds = 60;
};

struct HTTPResponse {
    int statusCode = 0;
    HTTPHeaders headers;

    std::optional<std::string> value(std::string_view headerField) const { return headers.value(headerField); }
};

struct HTTPReply {
    std::string body;
    HTTPResponse response;
};

// A failure of the HTTP client itself: no HTTP answer was had. This is the kit's
// URL-loading error; its code says why.
class TransportError : public std::exception {
public:
    enum class Code { cancelled, timedOut, cannotConnect, badURL, insecureDestination, other };

    TransportError(Code code, std::string description) : code_(code), description_(std::move(description)) {}

    Code code() const noexcept { return code_; }
    const std::string& localizedDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Code code_;
    std::string description_;
};

// Sends one request and returns its body and response, whatever the status: statuses
// are the caller's business. Fails with TransportError, or Cancelled once the token is
// stopped.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;
    virtual HTTPReply send(const HTTPRequest& request, std::stop_token token) = 0;
};

} // namespace BrevitorKit
