#include "BrevitorKit/Input/YouTubeLink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace BrevitorKit;
using namespace std::string_literals;

namespace {

const std::string id = "dQw4w9WgXcQ";

TEST(YouTubeLink, ReadsTheVideoIdentifier)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://www.youtube.com/watch?v=" + id, id},
        {"https://www.youtube.com/watch?feature=share&list=PL1&v=" + id + "&t=42s", id},
        {"https://www.youtube.com/watch?v=" + id + "&v=aaaaaaaaaaa", id},
        {"https://youtube.com/watch/?v=" + id + "#t=1", id},
        {"https://m.youtube.com/watch?v=" + id, id},
        {"https://music.youtube.com/watch?v=" + id, id},
        {"https://youtu.be/" + id, id},
        {"https://youtu.be/" + id + "?si=abc&t=30", id},
        {"https://youtu.be//" + id + "/", id},
        {"https://www.youtube.com/shorts/" + id, id},
        {"https://youtube.com/live/" + id + "?feature=share", id},
        {"https://www.youtube-nocookie.com/embed/" + id, id},
        {"https://youtube-nocookie.com/v/" + id, id},
        {"https://youtu.be/%64Qw4w9WgXcQ", id},
        {"https://youtu.be/a-b_c-d_e-f", "a-b_c-d_e-f"},
        // Odd schemes, upper-case hosts, ports and user names: only the host counts.
        {"HTTPS://WWW.YouTube.COM/watch?v=" + id, id},
        {"http://youtu.be/" + id, id},
        {"ftp://youtu.be/" + id, id},
        {"x-my+app.1://youtu.be/" + id, id},
        {"//youtu.be/" + id, id},
        {"https://youtu.be:443/" + id, id},
        {"https://youtu.be:/" + id, id},
        {"https://youtu.be:99999999999999999999999/" + id, id},
        {"https://me:secret@youtu.be/" + id, id},

        {"https://youtu.be/dQw4w9WgXc", std::nullopt},
        {"https://youtu.be/dQw4w9WgXcQQ", std::nullopt},
        {"https://youtu.be/dQw4w9.gXcQ", std::nullopt},
        {"https://youtu.be/dQw4w9%20XcQ", std::nullopt},
        {"https://youtu.be/" + id + "%zz", std::nullopt},
        {"https://youtu.be/" + id + "%", std::nullopt},
        {"https://youtu.be/", std::nullopt},
        {"https://youtu.be", std::nullopt},
        {"https://www.youtube.com/watch", std::nullopt},
        {"https://www.youtube.com/watch?list=PL1", std::nullopt},
        {"https://www.youtube.com/watch?v", std::nullopt},
        {"https://www.youtube.com/watch?v=&v=" + id, std::nullopt},
        {"https://www.youtube.com/watch?V=" + id, std::nullopt},
        {"https://www.youtube.com/Watch?v=" + id, std::nullopt},
        {"https://www.youtube.com/shorts", std::nullopt},
        {"https://www.youtube.com/channel/" + id, std::nullopt},
        {"https://www.youtube.com/?v=" + id, std::nullopt},
        {"https://www.youtube.com/" + id, std::nullopt},
        {"https://youtube.com.example.org/watch?v=" + id, std::nullopt},
        {"https://example.org/watch?v=" + id, std::nullopt},
        {"https://example.org/?next=https://youtu.be/" + id, std::nullopt},
        {"https://youtu.be@example.org/" + id, std::nullopt},
        {"https://youtu.be./" + id, std::nullopt},
        {"https://gaming.youtube.com/watch?v=" + id, std::nullopt},
        {"https://youtu.be:https/" + id, std::nullopt},
        {"https://[::1]/watch?v=" + id, std::nullopt},
        {"youtu.be/" + id, std::nullopt},
        {"www.youtube.com/watch?v=" + id, std::nullopt},
        {"mailto:youtu.be/" + id, std::nullopt},
        {" https://youtu.be/" + id, std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
        {"//", std::nullopt},
        {"https://", std::nullopt},
        {"%%%", std::nullopt},
        {"https://\xff\xfe/\xc0", std::nullopt},
        {"https://youtu.be/\0Qw4w9WgXcQ"s, std::nullopt},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(YouTubeLink::videoID(address), expected) << address;
}

TEST(YouTubeLink, WatchAddressReadsBack)
{
    EXPECT_EQ(YouTubeLink::watchURL(id), "https://www.youtube.com/watch?v=" + id);
    EXPECT_EQ(YouTubeLink::videoID(YouTubeLink::watchURL(id)), id);
    // Text that no link gives stays inside the query value.
    EXPECT_EQ(YouTubeLink::watchURL("a b&c=d#e/é"), "https://www.youtube.com/watch?v=a%20b%26c%3Dd%23e%2F%C3%A9");
}

} // namespace
