/*
 * Pins down what HTMLText::readable makes of a page: which title it picks, which elements it
 * drops, which part it takes as the content, and the exact Markdown-like text it writes. Tables of
 * small pages run through expectTexts, where each expected string includes the final newline. The
 * later tests turn to output rules on a larger page, extreme nesting, broken markup and the size
 * limit. No test here leaves state behind for another.
 */
#include "BrevitorKit/Input/HTMLText.h"

#include "BrevitorKit/Input/InputError.h"

#include "support/HTMLPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

std::string readableText(const std::string& html) { return HTMLText::readable(html, std::nullopt).text; }

// Builds filler of exactly length characters in words of seven: each index that is 7 modulo 8
// becomes a space, so 25 gives three words, three spaces and one last letter. The exact length
// matters because the content tests sit on thresholds such as 24 against 25 and 199 against 200.
// length must be at least 1, since back() on an empty string is undefined.
std::string wordText(std::size_t length, char letter = 'w')
{
    std::string text;
    while (text.size() < length) text += (text.size() % 8 == 7) ? ' ' : letter;
    // A length divisible by 8, such as 200, would otherwise end in a space at index 199, and
    // trimming would leave the text one character short of the threshold under test.
    if (text.back() == ' ') text.back() = letter;
    return text;
}

struct Case {
    std::string name;
    std::string html;
    std::string text;
};

void expectTexts(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        // A page with no readable text makes readable throw, which would end the whole test at
        // that case. Catching it here reports the case by name and lets the remaining ones run.
        try {
            EXPECT_EQ(readableText(c.html), c.text) << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

// An og:title wins over the title element and the h1. A blank one is passed over, so the title
// element serves, trimmed and with its inner spaces collapsed. An h1 counts even inside a nav,
// although navigation is dropped from the text.
TEST(HTMLText, TitleSources)
{
    struct TitleCase {
        std::string name;
        std::string html;
        std::optional<std::string> title;
    };
    const std::vector<TitleCase> cases = {
        {"og:title first", "<meta property='og:title' content=' Shared '><title>Page</title><h1>Head</h1><p>x</p>",
         "Shared"},
        {"a blank og:title", "<meta property='og:title' content='  '><title> Page  title </title><p>x</p>", "Page title"},
        {"og:title is compared as written", "<meta property='OG:TITLE' content='No'><title>Page</title><p>x</p>", "Page"},
        {"an h1 in the navigation", "<nav><h1>Site Name</h1></nav><p>Body words.</p>", "Site Name"},
        {"none", "<p>Body words.</p>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLText::readable(c.html, std::nullopt).title, c.title) << c.name;

    const auto document = HTMLText::readable("<title>T</title><p>Body</p>", "https://example.com/");
    EXPECT_EQ(document, ReadableDocument("T", "Body\n", std::nullopt));
}

// A page that leaves no text is an error and not an empty document, even when it has a title.
TEST(HTMLText, NothingReadableLeft)
{
    for (const std::string html : {"<title>Only a title</title><nav>Home | About</nav>", "", "<p>  </p>",
             "<script>var x = 1;</script>", "<body><pre>  \n  </pre></body>"}) {
        try {
            // Must throw; going on to the next statement is the failure.
            HTMLText::readable(html, std::nullopt);
            ADD_FAILURE() << html;
        } catch (const InputError& error) {
            EXPECT_EQ(error, InputError::noReadableText()) << html;
        }
    }
}

// Names are matched by token and not by substring: main_ad goes, while advertorial, which merely
// begins with the same letters, stays. Values of role and aria-hidden are case-sensitive, so
// Navigation and TRUE have no effect. Context can save an element, as with a sidebar that holds
// main or a header inside an article, but a junk class on that header still removes it.
TEST(HTMLText, JunkRules)
{
    expectTexts({
        {"share-buttons", "<div class='share-buttons'>Share it</div><p>Body</p>", "Body\n"},
        {"main_ad", "<div id='main_ad'>Buy</div><p>Body</p>", "Body\n"},
        {"advertorial stays", "<div class='advertorial'>Kept</div><p>Body</p>", "Kept\n\nBody\n"},
        {"navigation is one token", "<div class='navigation'>Kept</div><p>Body</p>", "Kept\n\nBody\n"},
        {"a sidebar holding main stays", "<div class='sidebar'><main><p>Inside</p></main></div>", "Inside\n"},
        {"Navigation with a capital", "<div role='Navigation'>Kept</div><p>Body</p>", "Kept\n\nBody\n"},
        {"navigation role", "<div role='navigation'>Gone</div><p>Body</p>", "Body\n"},
        {"a header in an article stays", "<article><header>Top</header><p>Body</p></article>", "Top\n\nBody\n"},
        {"a header at the top of the body goes", "<header>Site</header><p>Body</p>", "Body\n"},
        {"a header in an article with a junk class goes", "<article><header class='banner'>Ad</header><p>Body</p></article>",
         "Body\n"},
        {"hidden", "<div hidden>Gone</div><p>Body</p>", "Body\n"},
        {"aria-hidden", "<div aria-hidden='true'>Gone</div><div aria-hidden='TRUE'>Kept</div><p>Body</p>",
         "Kept\n\nBody\n"},
        {"forms and scripts", "<form><p>Sign in</p></form><script>x()</script><style>p{}</style><p>Body</p>", "Body\n"},
        {"junk inside junk", "<aside class='ad'><div class='promo'>x</div></aside><p>Body</p>", "Body\n"},
    });
}

// A single article of at least 200 characters is taken outright, even when another part would
// score better; at 199 the scores decide. With two long articles neither is preferred and main is
// used, and the extra b in its text shows that the output came from there.
TEST(HTMLText, ContentRoot)
{
    const std::string long200 = wordText(200, 'a');
    const std::string long199 = wordText(199, 'a');
    expectTexts({
        {"one article of 200 characters", "<p>Outside</p><article><p>" + long200 + "</p></article>", long200 + "\n"},
        {"an article of 200 characters before a better scored part",
            "<div><p>" + wordText(300, 'c') + ",,,,</p></div><article><p>" + long200 + "</p></article>",
            long200 + "\n"},
        {"an article of 199 characters",
            "<div><p>" + wordText(300, 'c') + ",,,,</p></div><article><p>" + long199 + "</p></article>",
            wordText(300, 'c') + ",,,,\n"},
        {"two long articles go to main",
            "<article><p>" + long200 + "</p></article><main><p>" + long200 + "b</p></main><article><p>" + long200
                + "</p></article>",
            long200 + "b\n"},
        {"role main", "<p>Outside</p><div role='main'><p>" + long200 + "</p></div>", long200 + "\n"},
    });
}

TEST(HTMLText, Scores)
{
    // X's paragraph of 300 characters with 2 commas scores 6; Y's of 100 characters scores
    // 2 and one per comma. The body gets half of both.
    const std::string x = "<div><p>" + wordText(149, 'x') + ", " + wordText(148, 'x') + ",</p></div>";
    // Takes the commas out of the word length, so the paragraph stays at 100 characters and only
    // the commas move the score: y(3) is 97 + 3 and scores 5, y(5) is 95 + 5 and scores 7.
    const auto y = [](int commas) {
        return "<div><p>" + wordText(100 - static_cast<std::size_t>(commas), 'y')
            + std::string(static_cast<std::size_t>(commas), ',') + "</p></div>";
    };
    // The bare text of y(4), which itself returns markup: 96 characters of words and 4 commas.
    const std::string yText = [&] { return wordText(100 - 4, 'y') + ",,,,"; }();
    // Y stands before X in each page, so the tie at 6 shows that order decides between equals. In
    // the link case 60 characters that are all link text lose to 30 plain ones.
    expectTexts({
        {"5 against 6", y(3) + x, wordText(149, 'x') + ", " + wordText(148, 'x') + ",\n"},
        {"6 against 6: the first scored wins", y(4) + x, yText + "\n"},
        {"7 against 6", y(5) + x, wordText(95, 'y') + ",,,,,\n"},
        {"24 characters add nothing",
            "<div><p>" + wordText(24, 'a') + "</p></div><div><p>" + wordText(25, 'b') + "</p></div>",
            wordText(25, 'b') + "\n"},
        {"links count against",
            "<div><p><a href='/'>" + wordText(60, 'a') + "</a></p></div><div><p>" + wordText(30, 'b') + "</p></div>",
            wordText(30, 'b') + "\n"},
        {"no candidate: the body", "<div><p>short</p></div><div>more</div>", "short\n\nmore\n"},
    });
}

// Blocks are separated by one blank line, and a line break element gives a single newline. Inline
// elements join without a space, so two spans give ab, but a block inside an inline element still
// splits the text around it. Empty headings and figures without a caption leave nothing, not even
// a blank line.
TEST(HTMLText, BlocksAndInlineText)
{
    expectTexts({
        {"a line break in a paragraph", "<p>Hello<br>World</p>", "Hello\nWorld\n"},
        {"two spans", "<p><span>a</span><span>b</span></p>", "ab\n"},
        {"text around a div", "<body>before<div>inside</div>after</body>", "before\n\ninside\n\nafter\n"},
        {"white space inside a line", "<p>  one \t\n two  </p>", "one two\n"},
        {"headings", "<h2>Part <em>two</em></h2><p>Body</p><h3></h3>", "## Part two\n\nBody\n"},
        {"an inline element holding a block", "<p>x</p><span>a<div>b</div></span>", "x\n\na\n\nb\n"},
        {"a quotation", "<blockquote><p>One</p><p>Two<br>lines</p></blockquote>", "> One\n>\n> Two\n> lines\n"},
        {"a figure without a caption", "<figure><img src='a.png'></figure><p>Body</p>", "Body\n"},
        {"a figure's caption", "<figure><img src='a.png'><figcaption>The <b>chart</b></figcaption></figure>",
         "The chart\n"},
        {"comments are nothing", "<p>a<!-- note -->b</p>", "ab\n"},
        {"entities", "<p>Fish &amp; chips &lt;3 &nbsp;x</p>", "Fish & chips <3 x\n"},
    });
}

// Nested lists are indented by two spaces per level here and follow their item without a blank
// line, even when an inline element wraps them. An empty item keeps its marker with no space after
// it.
TEST(HTMLText, Lists)
{
    expectTexts({
        {"start 3", "<ol start='3'><li>one</li><li>two</li></ol>", "3. one\n4. two\n"},
        {"empty items", "<ul><li></li><li>x</li></ul><ol><li> </li></ol>", "-\n- x\n\n1.\n"},
        {"nesting", "<ul><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li><li>d</li></ul>", "- a\n  - b\n    1. c\n- d\n"},
        {"a list inside a span of an item", "<ul><li>a <span><ul><li>b</li></ul></span></li></ul>", "- a\n  - b\n"},
        {"other children are ignored", "<ul><p>stray</p><li>a</li></ul>", "- a\n"},
    });
    // The expected numbers are strings, so the extremes need no arithmetic in the test.
    struct Start {
        std::string value;
        std::string first;
        std::string second;
    };
    // A start that is not a whole number within 64 bits falls back to 1: too many digits, a bare
    // sign, or 4x. At 9223372036854775807 the count stays where it is instead of overflowing, so
    // both items show the same number; from the smallest value it counts up as usual.
    const std::vector<Start> starts = {
        {"99999999999999999999", "1", "2"},
        {"+", "1", "2"},
        {"-0", "0", "1"},
        {" 7 ", "7", "8"},
        {"+5", "5", "6"},
        {"-3", "-3", "-2"},
        {"4x", "1", "2"},
        {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808", "-9223372036854775807"},
    };
    for (const auto& s : starts)
        EXPECT_EQ(readableText("<ol start='" + s.value + "'><li>a</li><li>b</li></ol>"),
            s.first + ". a\n" + s.second + ". b\n")
            << s.value;
}

// The separator row appears only after a row of th cells. A line break inside a cell becomes a
// space, because a newline would cut the table row in two.
TEST(HTMLText, TablesAndPre)
{
    expectTexts({
        {"a header row", "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>",
         "| A | B |\n| --- | --- |\n| 1 | 2 |\n"},
        {"no header", "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>",
         "| 1 | 2 |\n| 3 | 4 |\n"},
        {"a cell with a line break", "<table><tr><td>a<br>b</td></tr></table>", "| a b |\n"},
        {"rows without cells are skipped", "<table><tr></tr><tr><td>x</td></tr></table>", "| x |\n"},
        {"pre of white space", "<pre>   \n  </pre><p>Body</p>", "Body\n"},
        {"pre keeps indentation and loses final newlines", "<pre>code\n  indented\n\n  more\n\n\n</pre>",
         "```\ncode\n  indented\n\n  more\n```\n"},
        {"pre with a line break element", "<pre>a<br>b</pre>", "```\na\nb\n```\n"},
    });
}

TEST(HTMLText, OutputInvariantsOnARealWorldPage)
{
    const std::string page = Testing::HTMLPages::realWorldPage(20000);
    const auto document = HTMLText::readable(page, std::nullopt);
    EXPECT_EQ(document.title, "The Quarterly Field Report");
    const std::string& text = document.text;
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
    // isspace is undefined for negative values, hence the cast. front() needs a text that isn't
    // empty, which holds because readable throws when nothing is left.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.front())));
    EXPECT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n"));
    EXPECT_NE(text.find("## "), std::string::npos);
    EXPECT_NE(text.find("| --- |"), std::string::npos);
    EXPECT_NE(text.find("```"), std::string::npos);
    for (const auto* junk : {"Accept all cookies", "Share this", "Related stories", "function track", "Home</a>",
             "All rights reserved", "reader comment"})
        EXPECT_EQ(text.find(junk), std::string::npos) << junk;
}

TEST(HTMLText, DeeplyNestedPages)
{
    // Far deeper than the nesting kept, and within the page size limit even for the longest nest.
    const std::size_t deep = 200000;
    struct Nest {
        std::string open;
        std::string close;
    };
    // The longest pair, the table one, takes 15 + 18 = 33 bytes, so 200000 levels make 6.6 million
    // bytes and stay below the limit of 8 MB.
    const std::vector<Nest> nests = {{"<div>", "</div>"}, {"<span>", "</span>"}, {"<ul><li>", "</li></ul>"},
        {"<table><tr><td>", "</td></tr></table>"}, {"<blockquote>", "</blockquote>"}, {"<pre>", "</pre>"}};
    for (const auto& nest : nests) {
        std::string html;
        html.reserve(deep * (nest.open.size() + nest.close.size()) + 64);
        for (std::size_t i = 0; i < deep; ++i) html += nest.open;
        html += "deep words";
        for (std::size_t i = 0; i < deep; ++i) html += nest.close;
        const auto document = HTMLText::readable(html, std::nullopt);
        // The words sit at the innermost level, so finding them shows that content below the kept
        // depth is not lost.
        EXPECT_NE(document.text.find("deep words"), std::string::npos) << nest.open;
    }
}

TEST(HTMLText, MisnestedAndHugePages)
{
    std::string unclosed;
    for (int i = 0; i < 100000; ++i) unclosed += "<div><b><i><p>x";
    EXPECT_NO_THROW(HTMLText::readable(unclosed, std::nullopt));
    EXPECT_NO_THROW(HTMLText::readable("<p>a<b>b<i>c</b>d</i>e</p><table><p>f</table>", std::nullopt));
    const std::string hugeAttribute = "<p class='" + std::string(1 << 22, 'a') + "'>text</p>";
    EXPECT_EQ(readableText(hugeAttribute), "text\n");
    // The explicit length of 10 is needed: built from the literal alone, the string would stop at
    // the NUL byte.
    EXPECT_EQ(readableText(std::string("<p>a\0b</p>", 10)), "ab\n");
    // Each ill-formed byte becomes one replacement character: the lead byte C3 without its
    // continuation, and FF, which can't occur in UTF-8.
    EXPECT_EQ(readableText("<p>caf\xC3 \xFF</p>"), "caf\uFFFD \uFFFD\n");
}

TEST(HTMLText, MoreMarkupThanTheLimitIsRefusedBeforeParsing)
{
    // One long text fills a page to the limit and is read whole; a byte more is refused.
    std::string page = "<p>" + std::string(HTMLText::maximumBytes - 7, 'z') + "</p>";
    ASSERT_EQ(page.size(), HTMLText::maximumBytes);
    EXPECT_EQ(readableText(page).size(), HTMLText::maximumBytes - 6);
    // Index 3 is just past the opening tag, so the page stays well formed and only its size, now
    // one byte over, can be the reason for refusal.
    page.insert(3, "z");
    try {
        HTMLText::readable(page, std::nullopt);
        ADD_FAILURE() << "a page above the limit was read";
    } catch (const InputError& error) {
        EXPECT_EQ(error, HTMLText::tooLarge());
        EXPECT_EQ(error.kind(), InputError::Kind::unparseableHTML);
        EXPECT_STREQ(error.what(), "The page could not be read as HTML: it is larger than 8 MB.");
    }
}

} // namespace
