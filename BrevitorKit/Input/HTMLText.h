#pragma once

#include "BrevitorKit/Input/ReadableDocument.h"

#include <optional>
#include <string>
#include <string_view>

// The readable text of a web page: its title and its main content as light Markdown, with
// navigation, footers, banners, sharing and advertising boxes, forms and scripts left out.
// A pure function; any thread.
namespace BrevitorKit::HTMLText {

// Throws InputError: unparseableHTML when the parser gives no document, noReadableText when
// nothing readable is left. The parser takes no base address, so `baseURL` changes nothing.
ReadableDocument readable(std::string_view html, const std::optional<std::string>& baseURL);

} // namespace BrevitorKit::HTMLText
