#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The reading of the window properties that the listing of what can be recorded asks the X
// server for. Pure functions over a property's bytes as the server sent them (format-32 items
// in this machine's byte order, as xcb hands them over): other programs write these
// properties, so every one of them may be missing, of another type, cut short or garbage, and
// each reads as nothing or as less rather than failing.
namespace BrevitorKit::X11WindowProperties {

// The atoms the readers tell types apart by. The predefined ones have fixed numbers; the
// others are interned on each server.
struct Atoms {
    std::uint32_t string = 31; // STRING
    std::uint32_t cardinal = 6; // CARDINAL
    std::uint32_t window = 33; // WINDOW
    std::uint32_t atom = 4; // ATOM
    std::uint32_t utf8String = 0;
    std::uint32_t compoundText = 0;
    std::uint32_t dockType = 0; // _NET_WM_WINDOW_TYPE_DOCK
    std::uint32_t desktopType = 0; // _NET_WM_WINDOW_TYPE_DESKTOP
};

// One property as GetProperty answers it: its type (0 when the window has none), its format
// (8, 16 or 32) and its bytes.
struct Property {
    std::uint32_t type = 0;
    std::uint8_t format = 0;
    std::string_view bytes;
};

// The longest title kept, in bytes of UTF-8; a longer one is cut at a character's start.
inline constexpr std::size_t maxTitleBytes = 4096;
// The most windows a list is read for.
inline constexpr std::size_t maxWindows = 4096;
// Linux never gives a process a larger id (PID_MAX_LIMIT).
inline constexpr std::int64_t maxProcessID = 4194304;

// A title property as well-formed UTF-8, up to its first NUL and at most maxTitleBytes long:
// UTF8_STRING as UTF-8 (ill-formed sequences become U+FFFD); STRING as UTF-8 when it is
// well-formed, else as Latin-1 (as the X standards define it); COMPOUND_TEXT in its Latin-1
// sets, with one U+FFFD for each stretch in another set. None for any other type or format, or
// when nothing is left.
std::optional<std::string> text(const Property& property, const Atoms& atoms);

// WM_CLASS: the instance and class names, two NUL-ended strings of type STRING. A missing final
// NUL is forgiven; a property with one part has an instance and no class. Empty names count as
// none.
struct WindowClass {
    std::optional<std::string> instance;
    std::optional<std::string> className;

    bool operator==(const WindowClass&) const = default;
};
WindowClass windowClass(const Property& property, const Atoms& atoms);

// _NET_WM_PID: a CARDINAL of format 32; none for 0 or beyond maxProcessID.
std::optional<std::int64_t> processID(const Property& property, const Atoms& atoms);

// _NET_CLIENT_LIST: the WINDOW items in order, without 0 and repeats, at most maxWindows.
std::vector<std::uint32_t> windows(const Property& property, const Atoms& atoms);

// _NET_SUPPORTING_WM_CHECK: the first WINDOW item, none for 0.
std::optional<std::uint32_t> window(const Property& property, const Atoms& atoms);

// _NET_WM_WINDOW_TYPE: whether the window says it is a dock or the desktop, which are never
// offered for recording.
bool isDockOrDesktop(const Property& property, const Atoms& atoms);

} // namespace BrevitorKit::X11WindowProperties
