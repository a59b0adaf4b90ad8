/*
 * Turns a captured exception into user text by rethrowing it and letting the first matching
 * handler choose the wording, so the kit's handler stands first.
 */
#include "Brevitor/Controller/FailureDescription.h"

#include "BrevitorKit/Common/LocalizedError.h"

namespace Brevitor {

std::string describeFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BrevitorKit::LocalizedError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace Brevitor
