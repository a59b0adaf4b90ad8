/*
 * Makes one HTTP call and lets the order of its handlers decide what a thrown failure becomes.
 */
#include "BrevitorKit/Models/ModelTransport.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Models/LLMError.h"

namespace BrevitorKit::ModelTransport {

HTTPReply send(HTTPTransport& transport, const HTTPRequest& request, const std::stop_token& token)
{
    try {
        return transport.send(request, token);
    } catch (const LLMError&) {
        // Comes first so that no later handler rewraps the error as transport and loses its kind.
        throw;
    } catch (const std::exception& error) {
        // A TransportError's what() is its description.
        if (isCancellation(error, token)) throw Cancelled();
        throw LLMError::transport(error.what());
    } catch (...) {
        // A thrown value that is no std::exception has no description to examine, so only the
        // token can reveal a cancellation.
        if (token.stop_requested()) throw Cancelled();
        throw LLMError::transport("The request failed.");
    }
}

} // namespace BrevitorKit::ModelTransport
