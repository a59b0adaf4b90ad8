#pragma once

// Windows of known content on the X server, for capture tests: blocks of four colours, or a
// page of text-like lines with a "video" rectangle that is redrawn frame by frame. The helper
// has its own X connection; every change is synced, so the server has it when a call returns.
#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace BrevitorKit::Testing {

// Why capture tests cannot run here (no X server, no sound server), or none. Tests skip with
// that message, except under CI, where they fail.
std::optional<std::string> missingXServer();
std::optional<std::string> missingSoundServer();

#define BREVITOR_REQUIRE_SERVICE(missing)                                                                       \
    do {                                                                                                         \
        if (const auto reason = (missing)) {                                                                     \
            if (std::getenv("CI")) FAIL() << *reason;                                                           \
            GTEST_SKIP() << *reason << " (scripts/test starts one)";                                             \
        }                                                                                                        \
    } while (false)

class X11TestWindow {
public:
    enum class Content { blocks, page };

    // Colours as 0xRRGGBB, the blocks top-left, top-right, bottom-left, bottom-right.
    static constexpr std::uint32_t blockColours[4] = {0xd02020, 0x20c040, 0x2040e0, 0xf0e010};

    // Made, mapped and painted at (x, y) on the root window of that display ($DISPLAY when empty).
    X11TestWindow(int x, int y, int width, int height, Content content = Content::blocks,
                  const std::string& display = {});
    ~X11TestWindow();
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    std::uint32_t id() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The colour of the block content at a point of a window of that size.
    static std::uint32_t blockAt(int x, int y, int width, int height);
    // The page's video rectangle: a quarter of the window in its middle, inside a black border.
    int videoX() const { return width_ / 4; }
    int videoY() const { return height_ / 4; }
    int videoWidth() const { return width_ / 2; }
    int videoHeight() const { return height_ / 2; }

    // Paints the next picture of the video, in square cells of that side.
    void drawVideo(int frame, int cell = 8);
    void resize(int width, int height);
    // A border of that width and colour around the content, as X draws it without a window manager.
    void setBorder(int width, std::uint32_t colour);
    void map();
    void unmap();
    void destroy();
    // Another window of one colour over part of the screen, above this one.
    void cover(int x, int y, int width, int height, std::uint32_t colour);
    void sync();

private:
    void fill(std::uint32_t drawable, std::uint32_t colour, int x, int y, int width, int height);
    void paintBackground();

    xcb_connection_t* c_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t window_ = 0;
    std::uint32_t cover_ = 0;
    std::uint32_t gc_ = 0;
    std::uint32_t background_ = 0;
    int width_, height_;
    Content content_;
    bool destroyed_ = false;
};

} // namespace BrevitorKit::Testing
