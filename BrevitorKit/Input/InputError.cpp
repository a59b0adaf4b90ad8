/*
 * Builds the user message for each kind of input failure and cuts a path down to the name such
 * messages show. describe runs inside the InputError constructor, before the members are set, so
 * it works from its arguments alone.
 */
#include "BrevitorKit/Input/InputError.h"

#include <charconv>
#include <filesystem>

namespace BrevitorKit {

std::string InputError::describe(Kind kind, const std::string& value, std::int64_t number)
{
    // With no default case, a compiler can warn when a new Kind has no message.
    switch (kind) {
    case Kind::unparseableHTML: return "The page could not be read as HTML: " + value;
    case Kind::unreadablePDF: return value + " could not be opened as a PDF.";
    case Kind::encryptedPDF: return value + " is password-protected. Remove the password and try again.";
    case Kind::unreadableFile: return value + " could not be read.";
    case Kind::notUTF8: return value + " is not UTF-8 text.";
    case Kind::webFetchFailed: return "The page couldn't be loaded (HTTP " + std::to_string(number) + ").";
    case Kind::unsupportedWebContent: return "This link points to " + value + ", which can't be summarized yet.";
    case Kind::webPageTooLarge: {
        // "%.1f" in the C locale: the application runs under the user's locale, whose
        // decimal mark may be a comma, so no printf here.
        char megabytes[64];
        // 12,582,912 bytes divided by 1,048,576 gives "12.0". Even the largest 64-bit count has 13
        // digits before the point, so the array is ample. to_chars writes no closing null, which
        // is why the string is built from the start and end pointers.
        const auto end = std::to_chars(megabytes, megabytes + sizeof megabytes,
            static_cast<double>(number) / 1048576.0, std::chars_format::fixed, 1).ptr;
        return "This page is too large to download (" + std::string(megabytes, end) + " MB).";
    }
    // The text that was entered stays in value() and is not repeated to the user.
    case Kind::notAWebURL: return "Enter a web address starting with http:// or https://.";
    case Kind::unreadableMedia: return value + " could not be opened as audio or video.";
    case Kind::protectedMedia: return value + " is copy-protected, so its audio can't be read.";
    case Kind::noAudioTrack: return value + " has no sound to transcribe.";
    case Kind::unsupportedSpeechLanguage: return "Transcribing " + value + " isn't supported yet.";
    case Kind::speechModelUnavailable: return "The speech model for this language couldn't be downloaded: " + value;
    case Kind::noSpeech: return "No speech was found in " + value + ".";
    case Kind::youTubeNeedsTranscript:
        return "YouTube doesn't let apps read a video's captions. To summarize this video, open it on YouTube, "
               "click \u201c...more\u201d under the video, then \u201cShow transcript\u201d. Select the whole "
               "transcript, copy it, and paste it here as text.";
    case Kind::noReadableText: return "No readable text was found in this document.";
    case Kind::transcriptionUnavailable: return "Speech transcription isn't available on this computer.";
    }
    return {};
}

std::string fileName(const std::string& path)
{
    // A trailing separator closes the last component; it does not add an empty one.
    const auto last = path.find_last_not_of('/');
    // The path is empty or holds separators alone: "" stays "", and "///" becomes "/".
    if (last == std::string::npos) return path.empty() ? std::string() : std::string("/");
    // "/talks/intro.mp3/" is cut to "/talks/intro.mp3", which gives "intro.mp3"; uncut, filename()
    // would be empty.
    return std::filesystem::path(path.substr(0, last + 1)).filename().string();
}

} // namespace BrevitorKit
