#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// Meeting minutes read from the text layout the meeting style asks for: "In short:",
// "Attendees:", "Decisions:", "Action items:", "Open questions:" and "Topics:", with "- "
// lines and bracketed time marks.
struct MeetingMinutes {
    struct Item {
        std::string text;
        // Seconds from the start of the recording.
        std::optional<double> time;
        bool operator==(const Item&) const = default;
    };

    std::optional<std::string> overview;
    std::vector<std::string> attendees;
    std::vector<Item> decisions;
    std::vector<Item> actionItems;
    std::vector<Item> openQuestions;
    // In the order discussed.
    std::vector<Item> topics;

    bool operator==(const MeetingMinutes&) const = default;

    // Reads any text, leniently about case, bold marks, bullets and missing marks. Never fails;
    // linear in the text's length.
    static MeetingMinutes parse(std::string_view text);

    // An item with its time mark at the end.
    static Item item(std::string_view line);
    // A topic with its time mark at the start, or else as an item.
    static Item topic(std::string_view line);

    // Anything besides an overview.
    bool isMinutes() const
    {
        return !attendees.empty() || !decisions.empty() || !actionItems.empty() || !openQuestions.empty()
            || !topics.empty();
    }
};

} // namespace BrevitorKit
