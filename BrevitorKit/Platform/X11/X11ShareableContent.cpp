/*
 * Asks an X server which windows and displays can be recorded, and wraps a chosen one in a
 * ContentFilter. list() takes window ids from the window manager's client list, or from the root's
 * children without one, sends the questions about them in one batch, then reads the answers in the
 * same order. A window passes through ask() and offered(), which drops the unsuitable ones, while
 * X11WindowProperties decodes the raw property bytes. Displays are fetched last, once the
 * connection used for the windows is gone. The two filter() overloads work from their argument
 * alone and never contact the server.
 */
#include "BrevitorKit/Platform/X11/X11ShareableContent.h"

#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Platform/X11/X11Content.h"
#include "BrevitorKit/Platform/X11/X11WindowProperties.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace BrevitorKit::X11ShareableContent {

namespace Properties = X11WindowProperties;

namespace {

// xcb allocates replies with malloc, so they have to go back through free() and not delete.
struct Free {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using Owned = std::unique_ptr<Reply, Free>;

// The reply to a request, or none when the server answered with an error.
template <typename Reply, typename Cookie, typename Read>
Owned<Reply> answer(xcb_connection_t* c, Cookie cookie, Read read)
{
    // On an X error xcb fills this in and leaves the caller to free it. When the connection itself
    // fails, both error and reply stay null, so callers see null either way.
    xcb_generic_error_t* error = nullptr;
    Owned<Reply> reply(read(c, cookie, &error));
    if (error) {
        std::free(error);
        return nullptr;
    }
    return reply;
}

// Asks for at most `bytes` of the property, whatever its type.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom, std::size_t bytes)
{
    // The protocol counts the length in 4-byte units, hence the rounding up: 5 bytes become 2
    // units, 8 bytes. A property that is not set still gets a reply, with type none and no bytes;
    // only a real error, such as a window that has gone, gives null.
    return xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, std::uint32_t((bytes + 3) / 4));
}

Owned<xcb_get_property_reply_t> propertyAnswer(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    return answer<xcb_get_property_reply_t>(c, cookie, xcb_get_property_reply);
}

// The result points into the reply instead of copying it, so the reply must outlive it.
Properties::Property view(const xcb_get_property_reply_t* reply)
{
    if (!reply) return {};
    const auto length = xcb_get_property_value_length(reply);
    return {reply->type, reply->format,
        std::string_view(static_cast<const char*>(xcb_get_property_value(reply)), std::size_t(std::max(length, 0)))};
}

// The shared connection with the window manager's atoms beside it.
struct Connection : X11Content::Connection {
    xcb_ewmh_connection_t ewmh {};

    explicit Connection(const std::string& name)
        : X11Content::Connection(name)
    {
        // The library keeps the connection and takes the cookies back, whatever the answer.
        auto* cookies = xcb_ewmh_init_atoms(c, &ewmh);
        if (!xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr))
            throw CaptureError(CaptureError::Code::other, "The X server did not answer.");
    }
    ~Connection() { xcb_ewmh_connection_wipe(&ewmh); }

    // Waits for a round trip, so it suits a single atom, not one per window. On failure it gives
    // the none atom (0), which the text reader skips for COMPOUND_TEXT.
    xcb_atom_t intern(const char* name) const
    {
        Owned<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
};

// The window the manager names as its own, when that window names itself back: a check left
// behind by a manager that has gone names a window that no longer does.
bool hasWindowManager(const Connection& x, const Properties::Atoms& atoms)
{
    const auto check = propertyAnswer(x.c, askProperty(x.c, x.root, x.ewmh._NET_SUPPORTING_WM_CHECK, 4));
    const auto named = Properties::window(view(check.get()), atoms);
    if (!named) return false;
    // If the root names window 0x400001, that window's own property must also hold 0x400001. If it
    // no longer exists, the reply is null and the manager counts as absent.
    const auto back = propertyAnswer(x.c, askProperty(x.c, *named, x.ewmh._NET_SUPPORTING_WM_CHECK, 4));
    return back && Properties::window(view(back.get()), atoms) == named;
}

// The questions asked of one window, all sent before any answer is read.
struct Questions {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    xcb_get_property_cookie_t netName, name, windowClass, pid, type;
};

Questions ask(const Connection& x, xcb_window_t id)
{
    // A little more than the longest kept title, so that cutting it happens here and not at the server.
    constexpr std::size_t titleBytes = Properties::maxTitleBytes + 4;
    // The values follow the field order of Questions. Five of the cookies share one type, so a
    // swapped pair would compile and mix up the answers. WM_CLASS holds two strings with their
    // NULs, hence its doubled size.
    return {id, xcb_get_window_attributes(x.c, id), xcb_get_geometry(x.c, id),
        xcb_translate_coordinates(x.c, id, x.root, 0, 0), askProperty(x.c, id, x.ewmh._NET_WM_NAME, titleBytes),
        askProperty(x.c, id, XCB_ATOM_WM_NAME, titleBytes),
        askProperty(x.c, id, XCB_ATOM_WM_CLASS, 2 * Properties::maxTitleBytes + 8),
        askProperty(x.c, id, x.ewmh._NET_WM_PID, 4), askProperty(x.c, id, x.ewmh._NET_WM_WINDOW_TYPE, 64)};
}

// The window as it can be offered, or none: every answer is read, so none is left queued.
std::optional<Window> offered(const Connection& x, const Questions& q, bool managed, const Properties::Atoms& atoms)
{
    const auto attributes
        = answer<xcb_get_window_attributes_reply_t>(x.c, q.attributes, xcb_get_window_attributes_reply);
    const auto geometry = answer<xcb_get_geometry_reply_t>(x.c, q.geometry, xcb_get_geometry_reply);
    const auto position = answer<xcb_translate_coordinates_reply_t>(x.c, q.position, xcb_translate_coordinates_reply);
    const auto netName = propertyAnswer(x.c, q.netName);
    const auto name = propertyAnswer(x.c, q.name);
    const auto windowClass = propertyAnswer(x.c, q.windowClass);
    const auto pid = propertyAnswer(x.c, q.pid);
    const auto type = propertyAnswer(x.c, q.type);
    // An error on any question: the window went, or is not one to offer.
    if (!attributes || !geometry || !position || !netName || !name || !windowClass || !pid || !type)
        return std::nullopt;
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    if (Properties::isDockOrDesktop(view(type.get()), atoms)) return std::nullopt;

    Window window;
    window.id = q.id;
    const auto classes = Properties::windowClass(view(windowClass.get()), atoms);
    // The root's children include menus, tips and helper windows, so they are sifted here; a
    // client list is not. Either half of WM_CLASS is enough to stay.
    if (!managed && (attributes->override_redirect || (!classes.instance && !classes.className))) return std::nullopt;
    window.instance = classes.instance;
    window.className = classes.className;
    window.title = Properties::text(view(netName.get()), atoms);
    // Reached when _NET_WM_NAME is unset, empty or of a type that text() does not read.
    if (!window.title) window.title = Properties::text(view(name.get()), atoms);
    window.processID = Properties::processID(view(pid.get()), atoms);
    // Geometry gives a position relative to the parent, which under many window managers is a
    // decoration frame. A client at (4, 30) in a borderless frame at (100, 50) translates to (104,
    // 80) on the root. Width and height leave out the window's border.
    window.frame
        = Rect {double(position->dst_x), double(position->dst_y), double(geometry->width), double(geometry->height)};
    return window;
}

} // namespace

Listing list(const std::string& displayName)
{
    Listing listing;
    {
        Connection x(displayName);
        Properties::Atoms atoms;
        atoms.utf8String = x.ewmh.UTF8_STRING;
        atoms.compoundText = x.intern("COMPOUND_TEXT");
        atoms.dockType = x.ewmh._NET_WM_WINDOW_TYPE_DOCK;
        atoms.desktopType = x.ewmh._NET_WM_WINDOW_TYPE_DESKTOP;

        std::vector<std::uint32_t> ids;
        bool managed = false;
        if (hasWindowManager(x, atoms)) {
            // Four bytes an id, and room for twice the ids that are kept, so zeros and repeats
            // skipped by windows() need not shorten the result.
            const auto clients = propertyAnswer(
                x.c, askProperty(x.c, x.root, x.ewmh._NET_CLIENT_LIST, Properties::maxWindows * 4 * 2));
            // A list that is present but empty still counts as managed and gives no windows; only
            // an unset one leads to the root's children.
            if (clients && clients->type != XCB_ATOM_NONE) {
                managed = true;
                ids = Properties::windows(view(clients.get()), atoms);
            }
        }
        if (!managed) {
            const auto tree = answer<xcb_query_tree_reply_t>(x.c, xcb_query_tree(x.c, x.root), xcb_query_tree_reply);
            if (!tree) throw CaptureError(CaptureError::Code::other, "The X server did not list its windows.");
            const auto* children = xcb_query_tree_children(tree.get());
            const auto count = std::size_t(std::max(xcb_query_tree_children_length(tree.get()), 0));
            // Children come bottom to top, so the limit keeps the lowest ones, and it applies
            // before offered() drops any. The ids are copied because the array belongs to the
            // reply.
            ids.assign(children, children + std::min(count, Properties::maxWindows));
        }

        // Eight requests go out per window before the first wait: 50 windows cost about one round
        // trip instead of 400.
        std::vector<Questions> questions;
        questions.reserve(ids.size());
        for (const auto id : ids)
            questions.push_back(ask(x, id));
        for (const auto& q : questions)
            if (auto window = offered(x, q, managed, atoms)) listing.windows.push_back(std::move(*window));
        listing.fromWindowManager = managed;
        // On a lost connection the remaining answers are null, which offered() takes for windows
        // that have gone. Checking after the last read keeps a cut-off list from passing as
        // complete.
        if (xcb_connection_has_error(x.c))
            throw CaptureError(CaptureError::Code::other, "The X server closed the connection.");
    }
    listing.displays = X11Content::displays(displayName);
    return listing;
}

// The size is the one seen when the window was listed; a later resize is not reflected.
std::shared_ptr<const ContentFilter> filter(const Window& window)
{
    auto made = std::make_shared<ContentFilter>();
    made->style = ContentFilter::Style::window;
    made->content = CaptureContent::forWindow(window.id, Size {window.frame.width, window.frame.height});
    made->includedWindows.push_back({window.frame, window.title, window.className, window.processID});
    return made;
}

// The style is set without looking at the content, so pass a display, such as an entry of
// Listing::displays.
std::shared_ptr<const ContentFilter> filter(const CaptureContent& display)
{
    auto made = std::make_shared<ContentFilter>();
    made->style = ContentFilter::Style::display;
    made->content = display;
    return made;
}

} // namespace BrevitorKit::X11ShareableContent
