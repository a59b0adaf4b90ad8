#pragma once

#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Input/ReadableDocument.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The readable text of a web page: its title and its main content as light Markdown, with
// navigation, footers, banners, sharing and advertising boxes, forms and scripts left out.
// A pure function; any thread.
namespace BrevitorKit::HTMLText {

// The most markup a page may hold. A page of many small elements takes some 47 bytes of memory
// for each byte of markup while it is read; this is far above real pages.
inline constexpr std::size_t maximumBytes = 8 << 20;

// The failure of a page above maximumBytes: unparseableHTML, for the loader and the reader alike.
InputError tooLarge();

// Throws InputError: unparseableHTML when the page holds more than maximumBytes (before any
// parsing) or the parser gives no document, noReadableText when nothing readable is left. The
// parser takes no base address, so `baseURL` changes nothing.
ReadableDocument readable(std::string_view html, const std::optional<std::string>& baseURL);

} // namespace BrevitorKit::HTMLText
