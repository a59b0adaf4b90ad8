#pragma once

#include "BrevitorKit/Summary/SummaryStyle.h"

#include <optional>
#include <string>

namespace BrevitorKit {

// What every document reader gives: clean text ready to summarise, with what a summary can
// use of the document's own data.
struct ReadableDocument {
    // How long a transcribed media file runs and whether it has pictures.
    struct Media {
        double seconds = 0;
        bool hasVideo = false;

        bool operator==(const Media&) const = default;
    };

    ReadableDocument(std::optional<std::string> title, std::string text, std::optional<int> pageCount,
                     std::optional<Media> media = std::nullopt, std::optional<std::string> timestampedText = std::nullopt)
        : title(std::move(title))
        , text(std::move(text))
        , pageCount(pageCount)
        , media(media)
        , timestampedText(std::move(timestampedText))
    {
    }

    // The page title, the PDF's title or the media title; none when the document has none.
    std::optional<std::string> title;
    std::string text;
    // PDF input only.
    std::optional<int> pageCount;
    std::optional<Media> media;
    // The same content with clock times, when the input was a transcript.
    std::optional<std::string> timestampedText;

    // The text a summary in this style reads: chapters need the clock times when there are any.
    const std::string& textFor(SummaryStyle style) const;

    bool operator==(const ReadableDocument&) const = default;
};

} // namespace BrevitorKit
