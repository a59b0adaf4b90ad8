#pragma once

#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Platform/Language/LanguageRecognizing.h"

#include <optional>
#include <string_view>

// Transcripts pasted from video sites: a timestamp on its own line (often followed by the
// spoken form of a duration), or at the start of each line, with the words and sound tags
// in between.
namespace BrevitorKit::PastedTranscript {

// The timed transcript of a pasted text, with estimated segment ends and the detected
// language ("und" when none is found); none when the text does not look like one, and the
// caller treats it as plain text. Ill-formed UTF-8 in the text reads as U+FFFD.
std::optional<Transcript> parse(std::string_view text);
std::optional<Transcript> parse(std::string_view text, const LanguageRecognizing& recognizer);

// The seconds of a text that is exactly a clock time: M:SS, MM:SS, H:MM:SS or HH:MM:SS
// (a one-digit middle piece too). Anything else, surrounding spaces included, gives none.
std::optional<double> seconds(std::string_view text);

} // namespace BrevitorKit::PastedTranscript
