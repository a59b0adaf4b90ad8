/*
 * Supplies the wording, the log name and the hash of a notice. The card's wording comes from the
 * kind alone, except that a tab title is quoted inside its sentence and a failure message is shown
 * whole.
 */
#include "Brevitor/Controller/Notice.h"

#include "BrevitorKit/Models/LLMError.h"

namespace Brevitor {

std::string Notice::text() const
{
    switch (kind_) {
    case Kind::protectedVideo: return "Glanceway can't see it, only hear it. Keep listening, or stop.";
    case Kind::noSound: return "Glanceway can't hear anything. Check the volume, or stop and pick another window.";
    // The payload, the reason the capture gave, is left out of the card.
    case Kind::stoppedBySystem: return "The window closed or sharing ended.";
    case Kind::contentBlocked: return std::string(BrevitorKit::LLMError::contentBlockedMessage) + " Nothing was kept.";
    case Kind::otherTab:
        return "Another tab is showing, so nothing on screen is used. Switch back to \u201C" + payload_
            + "\u201D to carry on. Sound is still recorded.";
    case Kind::microphoneDenied:
        return "Glanceway can't use your microphone. Allow it in System Settings, or turn the microphone off for "
               "this recording.";
    case Kind::failed: return payload_;
    }
    // Reached only when kind_ holds none of the listed values.
    return payload_;
}

std::string_view Notice::caseName() const
{
    switch (kind_) {
    case Kind::protectedVideo: return "protectedVideo";
    case Kind::noSound: return "noSound";
    case Kind::stoppedBySystem: return "stoppedBySystem";
    case Kind::contentBlocked: return "contentBlocked";
    case Kind::otherTab: return "otherTab";
    case Kind::microphoneDenied: return "microphoneDenied";
    case Kind::failed: return "failed";
    }
    return "failed";
}

} // namespace Brevitor

std::size_t std::hash<Brevitor::Notice>::operator()(const Brevitor::Notice& notice) const noexcept
{
    const auto position = static_cast<std::size_t>(notice.kind());
    if (!notice.hasPayload()) return position;
    // The kind is mixed in twice, so equal texts under different kinds tend to hash apart:
    // otherTab is position 4 and adds 4 << 6 = 256 before the XOR with 4.
    return position ^ (std::hash<std::string>()(notice.payload()) + 0x9e3779b97f4a7c15ULL + (position << 6));
}
