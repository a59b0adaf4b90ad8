#pragma once

#include "BrevitorKit/Server/HTTPTransport.h"

#include <stop_token>

// The send step every network model backend shares.
namespace BrevitorKit::ModelTransport {

// The transport's reply, whatever its status. A failure that is already an LLMError passes
// unchanged, a cancellation (or any failure once the token is stopped) becomes Cancelled, and
// any other failure becomes `transport` with the failure's description.
HTTPReply send(HTTPTransport& transport, const HTTPRequest& request, const std::stop_token& token);

} // namespace BrevitorKit::ModelTransport
