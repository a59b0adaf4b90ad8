/*
 * Supplies the default for implementations without a feedback channel: it throws at once, using
 * neither argument.
 */
#include "BrevitorKit/Server/ExtrasProviding.h"

#include "BrevitorKit/Feedback/FeedbackError.h"

namespace BrevitorKit {

void ExtrasProviding::sendFeedback(const Feedback&, std::stop_token) const
{
    throw FeedbackError("Feedback can't be sent from here.");
}

} // namespace BrevitorKit
