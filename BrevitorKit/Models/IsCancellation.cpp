/*
 * Tells cancellation from real failure by the exception's type first and then by the state of the
 * caller's stop token.
 */
#include "BrevitorKit/Models/IsCancellation.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Server/HTTPTransport.h"

namespace BrevitorKit {

bool isCancellation(const std::exception& error, const std::stop_token& current)
{
    if (dynamic_cast<const Cancelled*>(&error)) return true;
    if (const auto* transport = dynamic_cast<const TransportError*>(&error))
        if (transport->code() == TransportError::Code::cancelled) return true;
    return current.stop_requested();
}

bool isCancellation(const std::exception_ptr& error, const std::stop_token& current)
{
    // No failure is no cancellation, even when the token has been stopped.
    if (!error) return false;
    try {
        // Rethrowing recovers the dynamic type, which the other overload inspects.
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return isCancellation(failure, current);
    } catch (...) {
        return current.stop_requested();
    }
}

} // namespace BrevitorKit
