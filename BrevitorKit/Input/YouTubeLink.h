#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Links to YouTube videos: their identifier, and the canonical watch address of one.
namespace BrevitorKit::YouTubeLink {

// The video site's host names, compared lower-cased.
inline constexpr std::array<std::string_view, 7> hosts = {
    "youtube.com",
    "www.youtube.com",
    "m.youtube.com",
    "music.youtube.com",
    "youtube-nocookie.com",
    "www.youtube-nocookie.com",
    "youtu.be",
};

// The 11-character identifier of a watch, short-link, shorts, live or embed address; none for
// any other address, and for text that is no address at all.
std::optional<std::string> videoID(std::string_view address);

// https://www.youtube.com/watch?v= and the identifier (percent-encoded where it is not one
// that videoID gives).
std::string watchURL(std::string_view videoID);

} // namespace BrevitorKit::YouTubeLink
