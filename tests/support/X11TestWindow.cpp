/*
 * Probes for the X and sound servers and draws windows whose pixels a test can predict. A window's
 * still content is painted into a pixmap and set as its background, while video pictures are drawn
 * straight onto the window above it. Painting, resizing and mapping go through one connection and
 * one graphics context, and end by waiting for the server. The size kept in the object drives both
 * the background and the place of the video, so it has to change before a repaint.
 */
#include "support/X11TestWindow.h"

#include "BrevitorKit/Platform/X11/X11Content.h"

#include <pulse/pulseaudio.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace BrevitorKit::Testing {

std::optional<std::string> missingXServer()
{
    auto* c = X11Content::connect({}, nullptr);
    const bool ok = !xcb_connection_has_error(c);
    // A failed connection is an object too and is released the same way.
    xcb_disconnect(c);
    if (ok) return std::nullopt;
    return "no X server answers on DISPLAY";
}

std::optional<std::string> missingSoundServer()
{
    auto* loop = pa_mainloop_new();
    auto* context = pa_context_new(pa_mainloop_get_api(loop), "Glanceway tests");
    bool ready = false;
    // NOAUTOSPAWN keeps the probe from starting a sound server itself and then finding it.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        for (;;) {
            const auto state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            // The state changes only while the loop runs; the 1 makes each round wait for
            // something to happen. A failed or ended context leaves through the test above.
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
        }
    }
    // The context uses the loop's interface, so it is let go before the loop is freed.
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    if (ready) return std::nullopt;
    return "no sound server answers";
}

X11TestWindow::X11TestWindow(int x, int y, int width, int height, Content content, const std::string& display)
    : width_(width), height_(height), content_(content)
{
    c_ = X11Content::connect(display, nullptr);
    if (xcb_connection_has_error(c_)) throw std::runtime_error("no X server");
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    window_ = xcb_generate_id(c_);
    // Values follow the order of the mask bits: black background, then override-redirect, which
    // keeps a window manager from moving or framing the window.
    const std::uint32_t values[] = {0x000000, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    // Needs the graphics context made above, and runs before mapping so that the window appears
    // with its content.
    paintBackground();
    map();
}

X11TestWindow::~X11TestWindow()
{
    if (background_) xcb_free_pixmap(c_, background_);
    if (cover_) xcb_destroy_window(c_, cover_);
    // Does nothing if the test already destroyed the window; the connection has to outlast all of
    // these requests.
    destroy();
    xcb_disconnect(c_);
}

std::uint32_t X11TestWindow::blockAt(int x, int y, int width, int height)
{
    // The lower half adds 2 and the right half 1: in 100 × 80 the point (60, 10) gives colour 1.
    // Halves are cut as in paintBackground, so the middle column of an odd width counts as right.
    return blockColours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

void X11TestWindow::fill(std::uint32_t drawable, std::uint32_t colour, int x, int y, int width, int height)
{
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t r{std::int16_t(x), std::int16_t(y), std::uint16_t(width), std::uint16_t(height)};
    xcb_poly_fill_rectangle(c_, drawable, gc_, 1, &r);
}

// The content lives in the window's background, so the server repaints it by itself.
void X11TestWindow::paintBackground()
{
    // The window may still show the old pixmap; the server keeps it until the window has another
    // background.
    if (background_) xcb_free_pixmap(c_, background_);
    background_ = xcb_generate_id(c_);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_pixmap(c_, screen->root_depth, background_, window_, std::uint16_t(width_), std::uint16_t(height_));
    if (content_ == Content::blocks) {
        const int w = width_, h = height_;
        fill(background_, blockColours[0], 0, 0, w / 2, h / 2);
        // The right and lower blocks take the odd pixel, so no gap stays.
        fill(background_, blockColours[1], w / 2, 0, w - w / 2, h / 2);
        fill(background_, blockColours[2], 0, h / 2, w / 2, h - h / 2);
        fill(background_, blockColours[3], w / 2, h / 2, w - w / 2, h - h / 2);
    } else {
        fill(background_, 0xf4f4f4, 0, 0, width_, height_);
        // Lines of "words" above and below the video.
        for (int y = 8; y + 6 < height_; y += 14) {
            // Skips lines that come within 4 pixels of the video. At a height of 400 the video
            // covers rows 100 to 299, so the lines from y = 92 to y = 302 are left out.
            if (y + 6 >= videoY() - 4 && y <= videoY() + videoHeight() + 4) continue;
            for (int x = 10, word = 0; x < width_ - 20; ++word) {
                // Lengths run from 14 to 53 and depend only on the word and its line, so a repaint
                // gives the same page.
                const int length = 14 + (word * 37 + y * 11) % 40;
                fill(background_, 0x303030, x, y, std::min(length, width_ - 10 - x), 6);
                x += length + 8;
            }
        }
        // Black under the whole video, 2 pixels beyond it on each side; the inside stays black
        // until drawVideo paints it.
        fill(background_, 0x000000, videoX() - 2, videoY() - 2, videoWidth() + 4, videoHeight() + 4);
    }
    const std::uint32_t pixmap = background_;
    xcb_change_window_attributes(c_, window_, XCB_CW_BACK_PIXMAP, &pixmap);
    // Makes the new background visible and erases any video picture, so drawVideo must follow if
    // one is wanted.
    xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
    sync();
}

void X11TestWindow::drawVideo(int frame, int cell)
{
    // Cells of changing colours: every cell changes from one picture to the next.
    for (int y = 0; y < videoHeight(); y += cell)
        for (int x = 0; x < videoWidth(); x += cell) {
            const std::uint32_t v = std::uint32_t((x * 7 + y * 13 + frame * 101) * 2654435761u) >> 8;
            fill(window_, v & 0xffffff, videoX() + x, videoY() + y, std::min(cell, videoWidth() - x),
                 std::min(cell, videoHeight() - y));
        }
    sync();
}

void X11TestWindow::resize(int width, int height)
{
    // Stored first, because the repaint takes the pixmap's size and the video's place from here.
    // An old, smaller pixmap would be tiled across a larger window.
    width_ = width;
    height_ = height;
    const std::uint32_t size[] = {std::uint32_t(width), std::uint32_t(height)};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    paintBackground();
}

void X11TestWindow::setBorder(int width, std::uint32_t colour)
{
    xcb_change_window_attributes(c_, window_, XCB_CW_BORDER_PIXEL, &colour);
    const std::uint32_t border = std::uint32_t(width);
    // X draws the border outside the content and places the window by its outer corner, so the
    // size stays but the content moves right and down by the border's width.
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_BORDER_WIDTH, &border);
    sync();
}

void X11TestWindow::map()
{
    xcb_map_window(c_, window_);
    sync();
}

void X11TestWindow::unmap()
{
    xcb_unmap_window(c_, window_);
    sync();
}

void X11TestWindow::destroy()
{
    // Destroying the same id twice would be an error on the server, and the destructor calls this
    // as well.
    if (destroyed_) return;
    destroyed_ = true;
    xcb_destroy_window(c_, window_);
    sync();
}

void X11TestWindow::cover(int x, int y, int width, int height, std::uint32_t colour)
{
    // There is one cover at a time; a new one replaces the last. It is a child of the root, so x
    // and y are screen coordinates, and a new window starts on top of its siblings.
    if (cover_) xcb_destroy_window(c_, cover_);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    cover_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {colour, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, cover_, root_, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, cover_);
    sync();
}

void X11TestWindow::sync()
{
    // Any request with a reply would do: its answer comes after all earlier requests have been
    // handled.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

} // namespace BrevitorKit::Testing
