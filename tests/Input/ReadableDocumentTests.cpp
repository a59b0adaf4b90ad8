/*
 * Checks which text a document offers for each summary style, and that comparing two documents
 * takes their media details into account.
 */
#include "BrevitorKit/Input/ReadableDocument.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

namespace {

TEST(ReadableDocument, TextForAStyle)
{
    // The last argument is the text with time marks. Chapters need those times, so they get it,
    // while other styles get the plain text; without it, chapters fall back to the plain text too.
    const ReadableDocument transcript(std::nullopt, "plain", std::nullopt, std::nullopt, "[0:00] plain");
    EXPECT_EQ(transcript.textFor(SummaryStyle::chapters), "[0:00] plain");
    for (const auto style : {SummaryStyle::brief, SummaryStyle::bullets, SummaryStyle::detailed, SummaryStyle::meeting})
        EXPECT_EQ(transcript.textFor(style), "plain");

    const ReadableDocument page("Title", "plain", 3);
    EXPECT_EQ(page.textFor(SummaryStyle::chapters), "plain");
    EXPECT_EQ(page.media, std::nullopt);
    EXPECT_EQ(page.timestampedText, std::nullopt);
}

TEST(ReadableDocument, EqualityCoversMedia)
{
    const ReadableDocument without("Talk", "words", std::nullopt);
    ReadableDocument with = without;
    EXPECT_EQ(with, without);
    with.media = ReadableDocument::Media{12.5, false};
    EXPECT_NE(with, without);
    ReadableDocument video = with;
    video.media->hasVideo = true;
    EXPECT_NE(video, with);
}

} // namespace
