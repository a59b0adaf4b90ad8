// Windows of another process, for the tests of what can be recorded: each is made on the display
// given first (empty: $DISPLAY) from four arguments, its title (_NET_WM_NAME and WM_NAME), its
// WM_CLASS instance and class ("-" for none of the three) and its geometry WIDTHxHEIGHT+X+Y, and
// carries this process's id as _NET_WM_PID. It is filled with one colour, mapped, and its id
// printed on a line of its own; "ready" follows the last, and the program then waits to be
// ended.
#include <xcb/xcb.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (argc - 2) % 4 != 0) {
        std::fprintf(stderr, "usage: HelperWindows DISPLAY [TITLE INSTANCE CLASS WxH+X+Y]...\n");
        return 2;
    }
    const std::string display = argv[1];
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) return 1;
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto netName = intern(c, "_NET_WM_NAME");
    const auto utf8 = intern(c, "UTF8_STRING");
    const auto netPid = intern(c, "_NET_WM_PID");
    const std::uint32_t pid = std::uint32_t(::getpid());

    for (int at = 2; at + 3 < argc; at += 4) {
        const std::string title = argv[at], instance = argv[at + 1], className = argv[at + 2];
        unsigned width = 0, height = 0;
        int x = 0, y = 0;
        if (std::sscanf(argv[at + 3], "%ux%u+%d+%d", &width, &height, &x, &y) != 4) return 2;
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {0x3060c0u + std::uint32_t(at) * 0x101010u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x), std::int16_t(y),
            std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL, values);
        if (title != "-") {
            xcb_change_property(
                c, XCB_PROP_MODE_REPLACE, window, netName, utf8, 8, std::uint32_t(title.size()), title.data());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                std::uint32_t(title.size()), title.data());
        }
        if (instance != "-" || className != "-") {
            std::string classes = (instance == "-" ? "" : instance) + '\0' + (className == "-" ? "" : className) + '\0';
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                std::uint32_t(classes.size()), classes.data());
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, window);
        std::printf("%u\n", window);
    }
    // Everything has reached the server before the test reads on.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);
    // Ended by the test; the windows go with the connection.
    for (;;)
        ::pause();
}
