/*
 * Checks how an error text from the server is pulled out of a JSON body and whether it is fit to
 * show to a user. Extraction and filtering are separate steps, and in both an unusable input gives
 * nullopt instead of an error.
 */
#include "BrevitorKit/Server/ServerMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace BrevitorKit;
using nlohmann::json;

namespace {

TEST(ServerMessage, MessageReadsErrorMessageText)
{
    // Only a string at error.message counts; a value of another type or at another level gives
    // nothing, and so does a null body.
    EXPECT_EQ(ServerMessage::message(json::parse(R"({"error":{"message":"Nope."}})")), "Nope.");
    EXPECT_EQ(ServerMessage::message(json::parse(R"({"error":{"message":42}})")), std::nullopt);
    EXPECT_EQ(ServerMessage::message(json::parse(R"({"error":"Nope."})")), std::nullopt);
    EXPECT_EQ(ServerMessage::message(json::parse(R"({"message":"Nope."})")), std::nullopt);
    EXPECT_EQ(ServerMessage::message(json::parse(R"(["error"])")), std::nullopt);
    EXPECT_EQ(ServerMessage::message(json()), std::nullopt);
}

TEST(ServerMessage, Showable)
{
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> shown;
    };
    // One capital, 198 letters and a full stop make 200 characters, a length that is still shown.
    const std::string longest = "A" + std::string(198, 'a') + ".";
    // Shown texts come back trimmed. They start with a capital or a digit and end in a full stop,
    // exclamation mark or question mark. Tags, braces and inner line breaks rule a text out. The
    // accented case is 399 bytes long, so a limit counted in bytes would refuse it.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  \n\t ", std::nullopt},
        {"Your plan has run out of minutes.", "Your plan has run out of minutes."},
        {"  Try again later!\n", "Try again later!"},
        {"Is the file empty?", "Is the file empty?"},
        {"3 requests are queued.", "3 requests are queued."},
        {"Überlastet.", "Überlastet."},
        {"lower case start.", std::nullopt},
        {"No full stop", std::nullopt},
        {"HTTP 418", std::nullopt},
        {"Use <b>this</b>.", std::nullopt},
        {"A {json} thing.", std::nullopt},
        {"Two\nlines.", std::nullopt},
        {"\"Quoted.\"", std::nullopt},
        {longest, longest},
        {longest + "a", std::nullopt},
        // 200 user-perceived characters even though each is several bytes.
        {"É" + std::string() + [] { std::string s; for (int i = 0; i < 198; ++i) s += "é"; return s; }() + ".",
         "É" + std::string() + [] { std::string s; for (int i = 0; i < 198; ++i) s += "é"; return s; }() + "."},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerMessage::showable(c.text), c.shown) << c.text.value_or("(none)");
}

} // namespace
