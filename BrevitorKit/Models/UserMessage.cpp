/*
 * Picks the sentence a user sees for a failure. The exception_ptr form rethrows to recover the
 * type, then hands over to the reference form, which tests the types in order and ends at the
 * general text.
 */
#include "BrevitorKit/Models/UserMessage.h"

#include "BrevitorKit/Server/HTTPTransport.h"
#include "BrevitorKit/Common/LocalizedError.h"
#include "BrevitorKit/Models/SupportContact.h"

namespace BrevitorKit::UserMessage {

const std::string& somethingWentWrong()
{
    static const std::string text =
        "Something went wrong. Try again; if it keeps happening, email " + std::string(SupportContact::address) + ".";
    return text;
}

std::string text(const std::exception& error)
{
    // Tested first, so a transport failure gets the offline text even if it carries a description.
    if (dynamic_cast<const TransportError*>(&error)) return std::string(offline);
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
        if (!localized->errorDescription().empty()) return localized->errorDescription();
    }
    return somethingWentWrong();
}

std::string text(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined, so it is answered here.
    if (!error) return somethingWentWrong();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return text(failure);
    } catch (...) {
        // Reached by thrown values that do not derive from std::exception.
        return somethingWentWrong();
    }
}

} // namespace BrevitorKit::UserMessage
