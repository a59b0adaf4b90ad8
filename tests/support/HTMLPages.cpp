/*
 * Builds a news-like page: a fixed head and navigation, then generated sections until the wanted
 * size is reached, then a fixed tail. One TextGenerator goes by reference from realWorldPage
 * through section into sentence, so a draw added or removed on the way changes the words that come
 * after it.
 */
#include "support/HTMLPages.h"

#include "support/GeneratedText.h"

namespace BrevitorKit::Testing::HTMLPages {

namespace {

std::string sentence(TextGenerator& random, int wordCount)
{
    const auto& words = meetingWords();
    std::string text;
    for (int i = 0; i < wordCount; ++i) {
        std::string word = words[random.next(static_cast<std::uint32_t>(words.size()))];
        // ASCII arithmetic, so the word must start with a lower-case letter, as those of
        // meetingWords do. It works on a copy, so the shared list keeps its spelling.
        if (i == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += (i ? " " : "") + word;
        // About one word in nine gets a comma, but not the first, nor the last, which would end in
        // ",.". The draw is made only for words that may take one.
        if (i > 0 && i + 1 < wordCount && random.next(9) == 0) text += ",";
    }
    return text + ".";
}

std::string section(TextGenerator& random, int number)
{
    std::string html = "<section>\n<h2>Finding " + std::to_string(number) + ": " + sentence(random, 4) + "</h2>\n";
    for (int p = 0; p < 4; ++p) {
        html += "<p>" + sentence(random, 18) + " <a href=\"/notes/" + std::to_string(number) + "\">" + sentence(random, 3)
            + "</a> <em>" + sentence(random, 6) + "</em> " + sentence(random, 14) + "</p>\n";
    }
    html += "<ul>\n";
    for (int i = 0; i < 3; ++i) {
        html += "  <li>" + sentence(random, 6);
        // The middle item holds a nested list, numbered from 2.
        if (i == 1) html += "\n    <ol start=\"2\"><li>" + sentence(random, 4) + "</li><li>" + sentence(random, 5) + "</li></ol>\n  ";
        html += "</li>\n";
    }
    html += "</ul>\n<table>\n  <thead><tr><th>Team</th><th>Budget</th><th>Notes</th></tr></thead>\n  <tbody>\n";
    // The budget cell lies between 1000 and 9999.
    for (int row = 0; row < 3; ++row)
        html += "    <tr><td>" + sentence(random, 2) + "</td><td>" + std::to_string(1000 + random.next(9000))
            + "</td><td>" + sentence(random, 5) + "<br>" + sentence(random, 3) + "</td></tr>\n";
    html += "  </tbody>\n</table>\n";
    html += "<pre><code>for (const auto&amp; plan : plans) {\n    review(plan);\n}\n</code></pre>\n";
    html += "<blockquote><p>" + sentence(random, 12) + "</p></blockquote>\n";
    html += "<figure><img src=\"chart" + std::to_string(number) + ".png\" alt=\"chart\"><figcaption>" + sentence(random, 7)
        + "</figcaption></figure>\n";
    html += "<!-- editor: check the numbers -->\n</section>\n";
    return html;
}

} // namespace

std::string realWorldPage(std::size_t bytes)
{
    TextGenerator random(77);
    std::string html = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>The Quarterly Field Report</title>
<style>body { font-family: sans-serif; } .cookie-banner { position: fixed; }</style>
<script>function track(event) { window.dataLayer.push(event); }</script>
</head>
<body>
<header class="site-header"><a href="/">Site Masthead</a></header>
<nav class="main-nav"><ul><li><a href="/">Navigation Home Link</a></li><li><a href="/about">Navigation About Link</a></li></ul></nav>
<div class="cookie-banner" role="dialog"><p>We use cookies. <button>Accept all cookies</button></p></div>
<main>
<article>
<h1>The Quarterly Field Report</h1>
)";
    // The number goes into a section's heading, link and chart name. Size is tested before a whole
    // section is added and before the tail, so the page can run past the wanted size; zero gives
    // an article without sections.
    int number = 1;
    while (html.size() < bytes) html += section(random, number++);
    html += R"(<div class="share-buttons"><a href="/share">Share this</a></div>
</article>
<section class="comments"><h3>Comments</h3><p>A reader comment that should never be read.</p></section>
</main>
<aside class="sidebar"><h3>Related stories</h3><ul><li><a href="/a">Another story</a></li></ul></aside>
<footer><p>All rights reserved.</p></footer>
<script>track({page: "report"});</script>
</body>
</html>
)";
    return html;
}

} // namespace BrevitorKit::Testing::HTMLPages
