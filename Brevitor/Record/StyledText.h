#pragma once

#include <QString>

#include <vector>

namespace Brevitor {

// A piece of text in one weight.
struct Run {
    QString text;
    bool semibold = false;

    bool operator==(const Run&) const = default;
};

// A text made of runs of different weight, shown as plain text: no run is ever read as markup.
using StyledText = std::vector<Run>;

// The runs' texts one after the other.
inline QString plain(const StyledText& text)
{
    QString all;
    for (const auto& run : text)
        all += run.text;
    return all;
}

} // namespace Brevitor
