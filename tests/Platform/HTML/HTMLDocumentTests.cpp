/*
 * Checks how HTML text becomes a tree of nodes and how that tree is searched, read as plain text,
 * trimmed and limited in depth. Each test parses a string, picks elements with a predicate and
 * compares tag names in document order or normalized text. The selected pointers refer to nodes
 * inside the parsed document, so the document has to outlive them.
 */
#include "BrevitorKit/Platform/HTML/HTMLDocument.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

namespace {

std::vector<std::string> tags(const std::vector<HTMLNode*>& elements)
{
    std::vector<std::string> names;
    for (const HTMLNode* element : elements) names.push_back(element->tag);
    return names;
}

TEST(HTMLDocument, TreeOfElementsTextsAndOtherNodes)
{
    const auto document = HTMLDocument::parse(
        "<!DOCTYPE html><html><head><title>T</title></head><body id=b><!-- c --><P Class='X'>a &amp; b</P>"
        "<my-Widget data-x=1>w</my-Widget><template><i>t</i></template><svg><foreignObject/></svg></body></html>");
    HTMLNode& root = document->root();
    EXPECT_EQ(root.kind, HTMLNode::Kind::document);
    // The two children are the doctype, which is of the kind "other", and the html element.
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0]->kind, HTMLNode::Kind::other);
    HTMLNode* body = document->body();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->attributeValue("id"), "b");
    ASSERT_GE(body->children.size(), 4u);
    EXPECT_EQ(body->children[0]->kind, HTMLNode::Kind::other);
    const HTMLNode& paragraph = *body->children[1];
    EXPECT_EQ(paragraph.tag, "p");
    EXPECT_EQ(paragraph.attributeValue("class"), "X");
    EXPECT_EQ(paragraph.attribute("missing"), std::nullopt);
    ASSERT_EQ(paragraph.children.size(), 1u);
    EXPECT_EQ(paragraph.children[0]->text, "a & b");
    EXPECT_EQ(paragraph.children[0]->parent, &paragraph);
    EXPECT_EQ(body->children[2]->tag, "my-widget");
    EXPECT_EQ(body->children[3]->tag, "template");

    // A predicate that accepts everything still yields elements only: the doctype, the comment and
    // the texts are missing from the list. The content of the template counts as its descendants,
    // so "i" follows "template".
    EXPECT_EQ(tags(HTMLDocument::select(root, [](const HTMLNode&) { return true; })),
        (std::vector<std::string>{"html", "head", "title", "body", "p", "my-widget", "template", "i", "svg", "foreignobject"}));
    // An element matches itself.
    EXPECT_EQ(tags(HTMLDocument::select(*body, [](const HTMLNode& e) { return e.is("body") || e.is("i"); })),
        (std::vector<std::string>{"body", "i"}));
    EXPECT_TRUE(HTMLDocument::containsBelow(*body, [](const HTMLNode& e) { return e.is("i"); }));
    // Unlike select, this search leaves out the starting element, so body is not found below
    // itself.
    EXPECT_FALSE(HTMLDocument::containsBelow(*body, [](const HTMLNode& e) { return e.is("body"); }));
}

TEST(HTMLDocument, NormalizedText)
{
    // The input mixes a newline, a tab, blanks on both sides of tag borders and the ideographic
    // space U+3000. Each run becomes one blank, and the ends are trimmed.
    const auto document = HTMLDocument::parse("<div>  one\n\t<b>two </b> <i> three</i>\u3000 </div>");
    const HTMLNode* div = HTMLDocument::select(document->root(), [](const HTMLNode& e) { return e.is("div"); }).front();
    EXPECT_EQ(div->normalizedText(), "one two three");
}

TEST(HTMLDocument, RemovalTakesTheSubtree)
{
    auto document = HTMLDocument::parse("<div id=a><p>x</p><div id=b>y</div></div><p>z</p>");
    auto all = HTMLDocument::select(document->root(), [](const HTMLNode& e) { return e.is("div"); });
    ASSERT_EQ(all.size(), 2u);
    // The second div lies inside the first, so the list names a node whose ancestor is removed in
    // the same call.
    document->remove({all[0], all[1]});
    EXPECT_EQ(tags(HTMLDocument::select(*document->body(), [](const HTMLNode&) { return true; })),
        (std::vector<std::string>{"body", "p"}));
    EXPECT_EQ(document->body()->normalizedText(), "z");
}

TEST(HTMLDocument, DeepNestingStopsAtTheLimit)
{
    // Spans holding options nest twice as deep as the markup counts, so the tree's own
    // limit applies: the elements below it give their texts, in order, to the last one kept.
    std::string html;
    // 150 rounds of two elements open 300 levels, before html and body are added.
    for (int i = 0; i < 150; ++i) html += "<span><option>";
    html += "a<i>b</i>c";
    for (int i = 0; i < 150; ++i) html += "</option></span>";
    auto document = HTMLDocument::parse(html);
    const auto all = HTMLDocument::select(document->root(), [](const HTMLNode&) { return true; });
    const HTMLNode& deepest = *all.back();
    std::size_t depth = 0;
    // Counts the elements from the deepest one up to html; the document node at the top is no
    // element and ends the walk.
    for (const HTMLNode* node = &deepest; node->isElement(); node = node->parent) ++depth;
    EXPECT_EQ(depth, HTMLDocument::maximumDepth);
    ASSERT_EQ(deepest.children.size(), 3u);
    EXPECT_EQ(deepest.children[0]->text, "a");
    EXPECT_EQ(deepest.children[1]->text, "b");
    EXPECT_EQ(deepest.children[2]->text, "c");

    // Markup nested deeper than the limit is cut before the parser reads it.
    std::string divs;
    for (int i = 0; i < 300000; ++i) divs += "<div>";
    divs += "deep";
    for (int i = 0; i < 300000; ++i) divs += "</div>";
    divs += "<p>after</p>";
    document = HTMLDocument::parse(divs);
    // The html and body elements use up two levels, which leaves the limit minus two for the divs.
    EXPECT_EQ(HTMLDocument::select(document->root(), [](const HTMLNode& e) { return e.is("div"); }).size(),
        HTMLDocument::maximumDepth - 2);
    // The paragraph behind the deep part survives, so the cut drops only the excess levels and not
    // the markup that follows.
    EXPECT_EQ(HTMLDocument::select(document->root(), [](const HTMLNode& e) { return e.is("p"); }).size(), 1u);
    EXPECT_EQ(document->body()->normalizedText(), "deepafter");
}

} // namespace
