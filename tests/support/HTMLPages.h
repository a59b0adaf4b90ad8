#pragma once

#include <cstddef>
#include <string>

namespace BrevitorKit::Testing::HTMLPages {

// A page shaped like a news article on the web, of at least `bytes` bytes: a head with
// styles and scripts, a site header, navigation, a cookie banner, one article ("The
// Quarterly Field Report") whose sections hold headings, paragraphs, nested lists, tables,
// code, quotations and figures, sharing buttons, a comments section, a sidebar and a footer.
// The same text every time.
std::string realWorldPage(std::size_t bytes);

} // namespace BrevitorKit::Testing::HTMLPages
