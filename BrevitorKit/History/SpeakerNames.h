#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The speaker labels of a transcript ("Speaker 1", "Speaker 2", ...: matches of
// \bSpeaker (\d+)\b, case-sensitive) and the names the user gave them.
namespace BrevitorKit::SpeakerNames {

// Every label in the text, each once, in the order of first appearance.
std::vector<std::string> labels(std::string_view text);

// The text with each label that has a non-blank name replaced by that name trimmed of spaces
// and tabs, in one pass: a name is put in as typed and never searched again. The text comes
// back unchanged when no name is usable.
std::string apply(const std::map<std::string, std::string>& names, std::string_view text);

} // namespace BrevitorKit::SpeakerNames
