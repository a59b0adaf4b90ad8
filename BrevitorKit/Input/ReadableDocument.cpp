/*
 * Picks the text a summary reads, falling back to the plain one without timestamps.
 */
#include "BrevitorKit/Input/ReadableDocument.h"

namespace BrevitorKit {

const std::string& ReadableDocument::textFor(SummaryStyle style) const
{
    if (style == SummaryStyle::chapters && timestampedText) return *timestampedText;
    return text;
}

} // namespace BrevitorKit
