#pragma once

#include "BrevitorKit/Common/LocalizedError.h"

#include <cstdint>
#include <string>

namespace BrevitorKit {

// The one failure of everything that reads the user's input: documents, pages, media and
// speech. what() is the fixed user message; a file's name is its last path component.
class InputError : public LocalizedError {
public:
    enum class Kind {
        unparseableHTML,
        unreadablePDF,
        encryptedPDF,
        unreadableFile,
        notUTF8,
        webFetchFailed,
        unsupportedWebContent,
        webPageTooLarge,
        notAWebURL,
        unreadableMedia,
        protectedMedia,
        noAudioTrack,
        unsupportedSpeechLanguage,
        speechModelUnavailable,
        noSpeech,
        youTubeNeedsTranscript,
        noReadableText,
        transcriptionUnavailable,
    };

    static InputError unparseableHTML(std::string reason) { return {Kind::unparseableHTML, std::move(reason)}; }
    static InputError unreadablePDF(std::string fileName) { return {Kind::unreadablePDF, std::move(fileName)}; }
    static InputError encryptedPDF(std::string fileName) { return {Kind::encryptedPDF, std::move(fileName)}; }
    static InputError unreadableFile(std::string fileName) { return {Kind::unreadableFile, std::move(fileName)}; }
    static InputError notUTF8(std::string fileName) { return {Kind::notUTF8, std::move(fileName)}; }
    static InputError webFetchFailed(std::int64_t status) { return {Kind::webFetchFailed, {}, status}; }
    static InputError unsupportedWebContent(std::string kind) { return {Kind::unsupportedWebContent, std::move(kind)}; }
    static InputError webPageTooLarge(std::int64_t bytes) { return {Kind::webPageTooLarge, {}, bytes}; }
    static InputError notAWebURL(std::string text) { return {Kind::notAWebURL, std::move(text)}; }
    static InputError unreadableMedia(std::string fileName) { return {Kind::unreadableMedia, std::move(fileName)}; }
    static InputError protectedMedia(std::string fileName) { return {Kind::protectedMedia, std::move(fileName)}; }
    static InputError noAudioTrack(std::string fileName) { return {Kind::noAudioTrack, std::move(fileName)}; }
    static InputError unsupportedSpeechLanguage(std::string language)
    {
        return {Kind::unsupportedSpeechLanguage, std::move(language)};
    }
    static InputError speechModelUnavailable(std::string reason) { return {Kind::speechModelUnavailable, std::move(reason)}; }
    static InputError noSpeech(std::string fileName) { return {Kind::noSpeech, std::move(fileName)}; }
    static InputError youTubeNeedsTranscript(std::string url) { return {Kind::youTubeNeedsTranscript, std::move(url)}; }
    static InputError noReadableText() { return {Kind::noReadableText, {}}; }
    static InputError transcriptionUnavailable() { return {Kind::transcriptionUnavailable, {}}; }

    Kind kind() const { return kind_; }
    // The text value of the case (a file's name, a reason, a link); empty when it has none.
    const std::string& value() const { return value_; }
    // The number of webFetchFailed (status) and webPageTooLarge (bytes); 0 otherwise.
    std::int64_t number() const { return number_; }

    bool operator==(const InputError& other) const
    {
        return kind_ == other.kind_ && value_ == other.value_ && number_ == other.number_;
    }

private:
    InputError(Kind kind, std::string value, std::int64_t number = 0)
        : LocalizedError(describe(kind, value, number)), kind_(kind), value_(std::move(value)), number_(number)
    {
    }
    static std::string describe(Kind kind, const std::string& value, std::int64_t number);

    Kind kind_;
    std::string value_;
    std::int64_t number_;
};

// The last component of a path, extension included: the name input errors carry.
std::string fileName(const std::string& path);

} // namespace BrevitorKit
