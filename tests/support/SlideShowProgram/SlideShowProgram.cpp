// The slide show's own program: one window of large text slides, a new one every few seconds,
// the moving pattern redrawn ten times a second on the slides that have it. It prints
// "ready <window id>" once the window is on screen and runs until it is killed.
//
//   SlideShow X Y WIDTH HEIGHT
#include "support/DrawnPictures.h"
#include "support/SlideShow.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

const char* const backgrounds[] = {"white", "0xfff6dc", "0xe4eeff", "0xececec"};

// Asks the server and waits for the answer, so each call costs a round trip. The 0 means a name
// the server does not know yet is created rather than refused; with no reply at all the result is
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The server handles requests in order, so once this small question is answered, whatever was sent
// before it has been handled too. Waiting for the reply also flushes what xcb still had queued.
void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// The picture as large text: the title above, the bullets below, clear of the video's quarter.
Image drawn(const SlideShowSlide& slide, std::size_t index, int width, int height)
{
    // Positions and sizes are laid out for a width of 1024 and scaled by the width alone: at 512
    // the title's 60, 50 and 64 become 30, 25 and 32. The height does not change the layout.
    const double s = width / 1024.0;
    std::vector<DrawnPictures::Line> lines;
    lines.push_back({slide.title, int(60 * s), int(50 * s), int(64 * s), "black"});
    // Bullets start at 180 and step by 64 before scaling, so the third one (i = 2) sits at 308 in
    // a window 1024 wide.
    for (std::size_t i = 0; i < slide.bullets.size(); ++i)
        lines.push_back(
            {"- " + slide.bullets[i], int(80 * s), int((180 + 64 * double(i)) * s), int(40 * s), "0x202020"});
    return DrawnPictures::text(width, height, backgrounds[index % 4], lines);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    // Text that is no number gives 0 from atoi, and X refuses a window without area, so both sides
    // are held to at least 64. The position has no such floor and may be negative.
    const int width = std::max(64, std::atoi(argv[3])), height = std::max(64, std::atoi(argv[4]));

    // Kept in slide order, as the pixmaps made from them are, so one index serves slides(), the
    // pictures and the pixmaps.
    std::vector<Image> pictures;
    for (std::size_t i = 0; i < SlideShow::slides().size(); ++i)
        pictures.push_back(drawn(SlideShow::slides()[i], i, width, height));

    auto* c = xcb_connect(nullptr, nullptr);
    // xcb_connect hands back a connection object even when it fails, so the failure has to be
    // asked for.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0xffffff};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x), std::int16_t(y),
        std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL, values);
    const std::string name = SlideShow::title;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        std::uint32_t(name.size()), name.data());
    // The same bytes go into both name properties: the old one above is typed as Latin-1 text,
    // this one as UTF-8.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
        std::uint32_t(name.size()), name.data());
    // WM_CLASS is two strings in one property, instance first and class second, each ended by a
    // zero byte. The zeros are appended as characters so that size() counts them.
    std::string wmClass = std::string(SlideShow::instanceName) + '\0' + SlideShow::className + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
        std::uint32_t(wmClass.size()), wmClass.data());
    const std::uint32_t pid = std::uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);

    // Made for the window but used on the pixmaps too, which works because they share the root's
    // depth.
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    // Each slide lives in a pixmap that becomes the window's background, so the server repaints
    // it by itself; the pictures go up in strips that fit the smallest request limit.
    std::vector<xcb_pixmap_t> pixmaps;
    // At a width of 1024 a row takes 4096 bytes, so a strip has 48 rows, or 196608 bytes. Above a
    // width of 50000 the division gives 0, and without the lower bound of 1 the loop below would
    // not advance.
    const int strip = std::max(1, int(200000 / (std::size_t(width) * 4)));
    for (const auto& picture : pictures) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pixmap, window, std::uint16_t(width), std::uint16_t(height));
        for (int top = 0; top < height; top += strip) {
            // The last strip takes what is left: a height of 100 in strips of 48 goes up as 48, 48
            // and 4 rows.
            const int rows = std::min(strip, height - top);
            // Rows are gathered through row(), so nothing here relies on their being adjacent in
            // the picture. The four bytes of a pixel go up unconverted and must already be in the
            // server's layout.
            std::vector<std::uint8_t> bytes(std::size_t(width) * 4 * std::size_t(rows));
            for (int row = 0; row < rows; ++row)
                std::memcpy(
                    bytes.data() + std::size_t(row) * width * 4, picture.row(top + row), std::size_t(width) * 4);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(width), std::uint16_t(rows), 0,
                std::int16_t(top), 0, screen->root_depth, std::uint32_t(bytes.size()), bytes.data());
        }
        pixmaps.push_back(pixmap);
    }
    pictures.clear();

    // Changing the background alone leaves the visible pixels as they were; the clear paints it.
    // Width and height 0 reach to the window's edges, and cells of the video drawn earlier are
    // wiped as well.
    const auto show = [&](std::size_t index) {
        xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &pixmaps[index]);
        xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    };
    // The background is set before the window is mapped, so it comes up with the first slide on
    // it.
    show(0);
    xcb_map_window(c, window);
    // Without this wait the line below could be read before the server has mapped the window.
    sync(c);
    std::printf("ready %u\n", window);
    // Output into a pipe is buffered in blocks, so a waiting reader would not get the line without
    // the flush.
    std::fflush(stdout);

    // The video: square cells in the lower right quarter, every one changing from picture to picture.
    const int videoX = width / 2 + width / 16, videoY = height / 2 + height / 16;
    // Leaves a margin of a sixteenth on the right and below: at 1024 × 768 the video starts at
    // (576, 432), measures 384 × 288 and ends at (960, 720).
    const int videoWidth = width / 2 - width / 8, videoHeight = height / 2 - height / 8;
    const int cell = std::max(4, width / 64);
    const auto started = std::chrono::steady_clock::now();
    // Matches the show(0) above, so the first slide is not painted a second time.
    std::size_t shown = 0;
    for (int frame = 0;; ++frame) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The slide follows the clock, not the frame count, so slow drawing cannot delay a change.
        // With 5 seconds a slide and 3 slides, second 17 gives 3 % 3, the first slide again.
        const auto slide = std::size_t(seconds / SlideShow::slideSeconds) % pixmaps.size();
        if (slide != shown) show(shown = slide);
        if (SlideShow::slides()[slide].video) {
            for (int top = 0; top < videoHeight; top += cell)
                for (int left = 0; left < videoWidth; left += cell) {
                    // The product wraps at 32 bits and its upper 24 bits are the colour. One more
                    // frame adds 101 · 2654435761, which is 1810039509 after wrapping, so a cell's
                    // colour moves by about 7070466 of 16777216 each time.
                    const std::uint32_t colour
                        = (std::uint32_t((left * 7 + top * 13 + frame * 101) * 2654435761u) >> 8) & 0xffffff;
                    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
                    // Cells in the last column and row are cut to the video's edge when the cell
                    // size does not divide it.
                    const xcb_rectangle_t r {std::int16_t(videoX + left), std::int16_t(videoY + top),
                        std::uint16_t(std::min(cell, videoWidth - left)),
                        std::uint16_t(std::min(cell, videoHeight - top))};
                    xcb_poly_fill_rectangle(c, window, gc, 1, &r);
                }
        }
        sync(c);
        // The loop's one way out: the server has gone or closed the connection.
        if (xcb_connection_has_error(c)) return 1;
        // No events are selected, but errors of unchecked requests arrive in this queue too and
        // would pile up if nobody took them.
        while (auto* event = xcb_poll_for_event(c))
            std::free(event);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
