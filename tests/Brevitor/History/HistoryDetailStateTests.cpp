// What the detail page shows, as plain functions of the entry and the page state; the copy
// flash on a clock stepped by hand; the mail address of a shared entry; what a source line
// reads from a stored source.
#include "Brevitor/History/HistoryDetailFlashing.h"
#include "Brevitor/History/HistoryDetailShare.h"
#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/SourceLine.h"
#include "Brevitor/Platform/Desktop/Desktop.h"
#include "Brevitor/Record/ManualTicks.h"
#include "support/HistoryFixtures.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <QObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistoryEntry;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

// Expected in the two cases below where German has a transcript but no summary.
const char* const germanNotice = "The summary isn't in German yet. Translate it from the Translate menu.";

// Each text says "Speaker 1" and the names map that to "Ana", so whichever text a case picks also
// shows whether the name was put in. The stored texts themselves keep the label.
HistoryEntry namedEntry()
{
    auto entry = BrevitorKit::Testing::minimalEntry();
    entry.summary = "Speaker 1 opened.";
    entry.minutes = "Attendees: Speaker 1";
    entry.transcript = "[0:00] Speaker 1: Hi.";
    // Three kinds of gap: French has a summary and no transcript, German a transcript and no
    // summary, and "xx" is a code without a known language name that has a summary all the same.
    entry.translations = {
        {"fr", "Speaker 1 a ouvert.", std::nullopt},
        {"de", std::nullopt, "[0:00] Speaker 1: Hallo."},
        {"xx", "Speaker 1 in xx.", std::nullopt},
    };
    entry.speakerNames = {{"Speaker 1", "Ana"}};
    return entry;
}

} // namespace

TEST(HistoryDetailState, TheShownTextsFollowTheMinutesTheTranslationAndTheNames)
{
    const auto full = namedEntry();
    auto withoutMinutes = full;
    withoutMinutes.minutes.reset();
    auto withoutTranscript = full;
    withoutTranscript.transcript.reset();
    auto withoutSummary = full;
    withoutSummary.summary.clear();

    // For the summary, switched-on minutes win over a translation, and a translation over the
    // entry's own text; a missing one falls through to the next. The transcript follows the
    // language alone. With "de" and minutes on, the summary is "Attendees: Ana" while the
    // transcript is the German "Ana: Hallo.". The notice needs a language with a known name, an
    // own summary to show instead and no minutes in its place, so "yy" gives none and "it" does.
    const struct {
        const char* name;
        // A reference, so the entries above have to outlive the table.
        const HistoryEntry& entry;
        std::optional<std::string> language;
        bool showsMinutes;
        std::string summary;
        std::optional<std::string> transcript;
        std::optional<std::string> notice;
    } cases[] = {
        {"own texts", full, std::nullopt, false, "Ana opened.", "[0:00] Ana: Hi.", std::nullopt},
        {"minutes", full, std::nullopt, true, "Attendees: Ana", "[0:00] Ana: Hi.", std::nullopt},
        {"translated summary", full, "fr", false, "Ana a ouvert.", "[0:00] Ana: Hi.", std::nullopt},
        {"minutes over a translation", full, "fr", true, "Attendees: Ana", "[0:00] Ana: Hi.", std::nullopt},
        {"translated transcript only", full, "de", false, "Ana opened.", "[0:00] Ana: Hallo.", germanNotice},
        {"minutes leave the transcript", full, "de", true, "Attendees: Ana", "[0:00] Ana: Hallo.", std::nullopt},
        {"unknown code with a summary", full, "xx", false, "Ana in xx.", "[0:00] Ana: Hi.", std::nullopt},
        {"unknown code without one", full, "yy", false, "Ana opened.", "[0:00] Ana: Hi.", std::nullopt},
        {"known code not translated", full, "it", false, "Ana opened.", "[0:00] Ana: Hi.",
            "The summary isn't in Italian yet. Translate it from the Translate menu."},
        {"minutes switched on without minutes", withoutMinutes, std::nullopt, true, "Ana opened.", "[0:00] Ana: Hi.",
            std::nullopt},
        {"no transcript", withoutTranscript, std::nullopt, false, "Ana opened.", std::nullopt, std::nullopt},
        {"no transcript but a translated one", withoutTranscript, "de", false, "Ana opened.", "[0:00] Ana: Hallo.",
            germanNotice},
        {"no summary: no notice", withoutSummary, "it", false, "", "[0:00] Ana: Hi.", std::nullopt},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(
            HistoryDetailView::shownSummary(example.entry, example.language, example.showsMinutes), example.summary);
        EXPECT_EQ(HistoryDetailView::shownTranscript(example.entry, example.language), example.transcript);
        const auto notice
            = HistoryDetailView::missingTranslation(example.entry, example.language, example.showsMinutes);
        // Turned into an optional standard string, so that both sides have the same type and a
        // missing notice stays distinct from an empty one.
        EXPECT_EQ(notice ? std::optional(notice->toStdString()) : std::nullopt, example.notice);
    }
}

TEST(HistoryDetailState, PicturesAreTheKeptOnesTheStoreHasAnAddressFor)
{
    TemporaryFolder folder;
    const BrevitorKit::PictureStore store(folder / "Pictures");
    auto entry = BrevitorKit::Testing::minimalEntry();
    // A picture's name has to be a plain file name in the entry's folder. One that climbs out of
    // it, leads into a subfolder, is empty or is ".." is dropped, which leaves two of the six.
    entry.pictures = {
        {12.5, true, "00012.50.jpg"},
        {20, false, "../../escape.jpg"},
        {21, false, "sub/folder.jpg"},
        {22, false, ""},
        {23, false, ".."},
        // Gone from the disk: still listed, the view shows what it can.
        {50, false, "00050.00.jpg"},
    };
    // No picture file is written in this test, so the list goes by the names and not by what is on
    // the disk.
    const auto folderOf = store.folder(entry.id);
    const std::vector<NotePicture> expected {{12.5, folderOf / "00012.50.jpg"}, {50, folderOf / "00050.00.jpg"}};
    EXPECT_EQ(HistoryDetailView::pictures(entry, store), expected);
    // Without a store there is no folder to build an address from, so the list is empty.
    EXPECT_TRUE(HistoryDetailView::pictures(entry, std::nullopt).empty());
}

TEST(HistoryDetailState, CopiedStaysUntilItsTimeAfterTheLastCopy)
{
    auto ticks = std::make_shared<ManualTicks>(std::make_shared<BrevitorKit::Testing::ManualClock>());
    QObject owner;
    std::vector<bool> flags;
    bool on = false;
    // The callback keeps the latest value in one variable and the whole sequence in another, so
    // the test can tell a repeated report from a single one.
    auto* flash = flashing(
        &owner,
        [&](bool value) {
            on = value;
            flags.push_back(value);
        },
        1.5, ManualTicks::viewClock(ticks));

    // No copy yet: no flash.
    flash->trigger(0);
    EXPECT_TRUE(flags.empty());

    flash->trigger(1);
    EXPECT_TRUE(on);
    ticks->advance(1);
    flash->trigger(2);
    // The clock now stands at 1 + 1.4 = 2.4 s: past 1.5 s, when the first copy alone would have
    // ended, but short of 1 + 1.5 = 2.5 s for the second. The 0.1 s further on reaches exactly
    // that.
    ticks->advance(1.4);
    EXPECT_TRUE(on) << "dropped 1.5 s after the first copy, not the last";
    ticks->advance(0.1);
    EXPECT_FALSE(on);
    // The second copy reports true again although the flag is already on. The single false shows
    // that the end set by the first copy was dropped and not just delayed.
    EXPECT_EQ(flags, (std::vector<bool> {true, true, false}));

    // Gone with its view while on: the flag stays as it was, and nothing fires later.
    flash->trigger(3);
    delete flash;
    ticks->advance(5);
    EXPECT_TRUE(on);
    // Deleting the flash has to take its timer along: one left running would call back into an
    // object that no longer exists.
    EXPECT_EQ(ticks->running(), 0);
}

TEST(HistoryDetailState, TheMailAddressDecodesBackToTheTitleAndTheMarkdownUpToItsCap)
{
    // The signs used here all have a meaning of their own in an address. "%41" is the telling one:
    // decoded once too often, it would come back as the letter A.
    const std::string subject = "Q&A + #1 = 100%41 done";
    const std::string body = "# Q&A\n\n*Dec 27 · File*\n\n- a+b=c #tag &amp; 50%2B é 日本\r\nend";
    const auto mail = HistoryShare::mail(subject, body);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->scheme(), "mailto");
    EXPECT_TRUE(Desktop::isOpenable(*mail));
    const QString encoded = QString::fromLatin1(mail->toEncoded());
    // In this order: ampersand, plus, hash, equals sign and percent sign, each as its escape.
    for (const char* escape : {"%26", "%2B", "%23", "%3D", "%25"})
        EXPECT_TRUE(encoded.contains(QLatin1String(escape))) << escape << " in " << encoded.toStdString();
    // The first 7 characters are "mailto:", so the search covers the rest of the address.
    EXPECT_FALSE(encoded.mid(7).contains(u'+')) << "a plus would read as a space";
    EXPECT_EQ(encoded.count(u'&'), 1) << "one separator between subject and body";
    // Read back as a mail program does, from the address as handed on.
    const QUrlQuery query(QUrl::fromEncoded(mail->toEncoded()));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded).toStdString(), subject);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).toStdString(), body);

    // An address of exactly the cap goes out; one byte more does not.
    const std::size_t prefix = std::string("mailto:?subject=Cap&body=").size();
    const std::string fits(HistoryShare::mailLimit - prefix, 'a');
    const auto atCap = HistoryShare::mail("Cap", fits);
    ASSERT_TRUE(atCap);
    EXPECT_EQ(std::size_t(atCap->toEncoded().size()), HistoryShare::mailLimit);
    EXPECT_FALSE(HistoryShare::mail("Cap", fits + "a"));
    // Encoding makes it longer than its text: the cap counts encoded bytes.
    EXPECT_FALSE(HistoryShare::mail("Cap", std::string(HistoryShare::mailLimit / 2, '&')));
    // These letters stay one byte each when encoded, so here the plain length alone is what goes
    // over the cap.
    EXPECT_FALSE(HistoryShare::mail("Cap", std::string(10'000'000, 'a')));
}

TEST(HistoryDetailState, AWebSourceShowsItsEncodedHostAndOpensOnlyWebPages)
{
    // Long enough to show that the line keeps to the host and leaves out the path, however much of
    // it there is.
    const std::string longAddress = "https://example.com/" + std::string(100'000, 'p');
    const struct {
        std::string address;
        QString shown;
        bool opens;
    } cases[] = {
        {"https://example.com/a?b=1", "example.com", true},
        {"HTTP://Example.COM", "example.com", true},
        {"https://пример.рф/путь", "xn--e1afmkfd.xn--p1ai", true},
        {longAddress, "example.com", true},
        {"javascript:alert(1)", "javascript:alert(1)", false},
        {"file:///etc/passwd", "file:///etc/passwd", false},
        {"data:text/html,<b>x</b>", "data:text/html,<b>x</b>", false},
        {"ftp://example.com/file", "example.com", false},
        {"glanceway-helper://run?cmd=rm", "run", false},
        {"https://", "https://", false},
        {"not an address", "not an address", false},
    };
    for (const auto& example : cases) {
        // Cut to 60 characters, so a failure with the long address doesn't fill the log.
        SCOPED_TRACE(example.address.substr(0, 60));
        EXPECT_EQ(SourceLine::shownAddress(example.address), example.shown);
        EXPECT_EQ(SourceLine::opensPage(example.address), example.opens);
    }
}

TEST(HistoryDetailState, AFileIsThereWhenAStatFindsItWithoutOpeningIt)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "talk.mp4") << "video";
    std::ofstream(folder / "line\nbreak.mp4") << "video";
    // A pipe no one writes to: opening it for reading would wait for ever.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    // Existing is enough: a folder and a pipe count as much as a regular file, and a line break or
    // ".." in the path changes nothing. The path with a zero byte has to be refused as a whole,
    // because a C file call reads up to that byte and would find talk.mp4. An empty path finds
    // nothing.
    const struct {
        std::string path;
        bool there;
    } cases[] = {
        {(folder / "talk.mp4").string(), true},
        {(folder / "line\nbreak.mp4").string(), true},
        {(folder / "sub" / ".." / "talk.mp4").string(), true},
        {(folder / "pipe").string(), true},
        {(folder / "sub").string(), true},
        {(folder / "gone.mp4").string(), false},
        {(folder / "talk.mp4").string() + std::string(1, '\0') + "x", false},
        {"", false},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.path);
        EXPECT_EQ(SourceLine::fileExists(example.path), example.there);
    }
}
