/*
 * Fixes the exact sentences that InputError shows to users, along with its equality and the
 * fileName helper. Each factory function builds an error of one kind, some with a detail such as a
 * file name, and what() gives the finished message. The last test repeats one message under a
 * German locale, since number formatting can depend on it.
 */
#include "BrevitorKit/Input/InputError.h"

#include "tests/support/GermanLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(InputError, EveryCaseHasItsMessage)
{
    struct Case {
        InputError error;
        std::string message;
    };
    // Sizes are given in units of 1048576 bytes with one decimal: 5000000 / 1048576 is 4.77 and
    // reads 4.8, and exactly one unit reads 1.0 and not 1. The messages for a wrong web address
    // and for a YouTube link leave out the address they were given.
    const std::vector<Case> cases = {
        {InputError::unparseableHTML("no body"), "The page could not be read as HTML: no body"},
        {InputError::unreadablePDF("a.pdf"), "a.pdf could not be opened as a PDF."},
        {InputError::encryptedPDF("a.pdf"), "a.pdf is password-protected. Remove the password and try again."},
        {InputError::unreadableFile("notes.txt"), "notes.txt could not be read."},
        {InputError::notUTF8("notes.txt"), "notes.txt is not UTF-8 text."},
        {InputError::webFetchFailed(404), "The page couldn't be loaded (HTTP 404)."},
        {InputError::unsupportedWebContent("a ZIP archive"), "This link points to a ZIP archive, which can't be summarized yet."},
        {InputError::webPageTooLarge(5000000), "This page is too large to download (4.8 MB)."},
        {InputError::webPageTooLarge(1048576), "This page is too large to download (1.0 MB)."},
        {InputError::notAWebURL("ftp://x"), "Enter a web address starting with http:// or https://."},
        {InputError::unreadableMedia("clip.mp4"), "clip.mp4 could not be opened as audio or video."},
        {InputError::protectedMedia("film.m4v"), "film.m4v is copy-protected, so its audio can't be read."},
        {InputError::noAudioTrack("silent.mov"), "silent.mov has no sound to transcribe."},
        {InputError::unsupportedSpeechLanguage("Klingon"), "Transcribing Klingon isn't supported yet."},
        {InputError::speechModelUnavailable("offline"), "The speech model for this language couldn't be downloaded: offline"},
        {InputError::noSpeech("talk.m4a"), "No speech was found in talk.m4a."},
        {InputError::youTubeNeedsTranscript("https://youtu.be/x"),
         "YouTube doesn't let apps read a video's captions. To summarize this video, open it on YouTube, click "
         "\u201c...more\u201d under the video, then \u201cShow transcript\u201d. Select the whole transcript, copy it, "
         "and paste it here as text."},
        {InputError::noReadableText(), "No readable text was found in this document."},
        {InputError::transcriptionUnavailable(), "Speech transcription isn't available on this computer."},
    };
    // what() returns a C string, but comparing it with a std::string compares the characters and
    // not the pointers.
    for (const auto& c : cases) EXPECT_EQ(c.error.what(), c.message);
}

// Two errors are equal only if both the kind and the detail agree, which the other input tests
// rely on when they compare a caught error with an expected one.
TEST(InputError, EqualityAndFileNames)
{
    EXPECT_EQ(InputError::noSpeech("a.m4a"), InputError::noSpeech("a.m4a"));
    EXPECT_NE(InputError::noSpeech("a.m4a"), InputError::noSpeech("b.m4a"));
    EXPECT_NE(InputError::noSpeech("a.m4a"), InputError::noAudioTrack("a.m4a"));
    EXPECT_EQ(InputError::noReadableText(), InputError::noReadableText());
    // Slashes at the end are skipped, so a folder gives its own name and not an empty one. A path
    // that is only a slash stays as it is, and an empty path gives an empty name.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"/home/me/Talks/talk.final.m4a", "talk.final.m4a"},
        {"talk.m4a", "talk.m4a"},
        {"/home/me/Lectures/", "Lectures"},
        {"/home/me/Lectures.mp4//", "Lectures.mp4"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(fileName(path), name) << path;
}

// The application runs under the user's locale; the size keeps its full stop even where the
// decimal mark is a comma. The German locale is compiled at test time.
TEST(InputError, PageSizeIgnoresTheUserLocale)
{
    // Declared outside the block so that the text outlives the locale object and is compared after
    // it is gone.
    std::string message;
    {
        Testing::GermanLocale german;
        // Without the locale the check would prove nothing, so the test is skipped and not passed.
        // GTEST_SKIP also returns from the test.
        if (!german.isSet()) GTEST_SKIP() << "localedef cannot build de_DE here";
        // The error is a temporary, so its text has to be copied into message before the statement
        // ends.
        message = InputError::webPageTooLarge(5000000).what();
    }
    EXPECT_EQ(message, "This page is too large to download (4.8 MB).");
}

} // namespace
