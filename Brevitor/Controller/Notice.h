#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Brevitor {

// The one message card that the record screen and the recording pill show. Three cases carry a
// text: the stop reason the capture reported (never shown), the chosen tab's title, and a
// complete failure message. Two notices are equal when their cases and their texts are equal.
class Notice {
public:
    // In declaration order, which the hash follows.
    enum class Kind {
        protectedVideo, // almost every captured frame is black
        noSound, // almost all of the captured sound is silent
        stoppedBySystem, // the capture stopped by itself; text: the reason it gave
        contentBlocked, // a picture or the text was refused
        otherTab, // another tab of the recorded browser window shows; text: the chosen tab's title
        microphoneDenied, // the microphone may not be used
        failed, // text: a complete user message
    };

    static Notice protectedVideo() { return Notice(Kind::protectedVideo, {}); }
    static Notice noSound() { return Notice(Kind::noSound, {}); }
    static Notice stoppedBySystem(std::string reason) { return Notice(Kind::stoppedBySystem, std::move(reason)); }
    static Notice contentBlocked() { return Notice(Kind::contentBlocked, {}); }
    static Notice otherTab(std::string title) { return Notice(Kind::otherTab, std::move(title)); }
    static Notice microphoneDenied() { return Notice(Kind::microphoneDenied, {}); }
    static Notice failed(std::string message) { return Notice(Kind::failed, std::move(message)); }

    Kind kind() const { return kind_; }
    // Whether the case carries a text.
    bool hasPayload() const { return carriesText(kind_); }
    // The case's text; empty for the cases without one.
    const std::string& payload() const { return payload_; }

    // What the card says.
    std::string text() const;
    // "protectedVideo", "noSound", ...: the case's name, for log lines (the payload is logged
    // apart from it, as private).
    std::string_view caseName() const;

    bool operator==(const Notice&) const = default;

private:
    Notice(Kind kind, std::string payload)
        : kind_(kind)
        , payload_(carriesText(kind) ? std::move(payload) : std::string())
    {
    }
    static constexpr bool carriesText(Kind kind)
    {
        return kind == Kind::stoppedBySystem || kind == Kind::otherTab || kind == Kind::failed;
    }

    Kind kind_;
    std::string payload_;
};

} // namespace Brevitor

template <> struct std::hash<Brevitor::Notice> {
    std::size_t operator()(const Brevitor::Notice& notice) const noexcept;
};
