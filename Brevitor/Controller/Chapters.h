#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The chapter lines of a summary: "[4:05] Title - detail", and its "In short:" line. Reading never
// fails; lines of any other form are not chapters. Qt-free, so that the export can use it too.
namespace Brevitor::Chapters {

struct Chapter {
    double time = 0; // seconds from the start of the recording
    std::string title;
    std::string detail; // empty when the line has none

    bool operator==(const Chapter&) const = default;
};

// The chapters of the text's lines, in line order: neither sorted nor merged.
std::vector<Chapter> parse(std::string_view text);

// The text after the first line that begins "In short:" (letter case aside, "**" removed), or
// none when that line says nothing more or no line begins so.
std::optional<std::string> overview(std::string_view text);

} // namespace Brevitor::Chapters
