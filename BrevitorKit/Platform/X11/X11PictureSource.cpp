/*
 * Grabs a window or a display of an X server at a steady pace on a thread of its own and delivers
 * the pictures to a sink. start checks that the target can be read and hands the open connection
 * to the thread; stop wakes the thread, joins it and closes the connection. Each round of run
 * drains the server's events, waits for the next grab, has the server write the pixels into shared
 * memory and copies or scales them into a picture.
 */
#include "BrevitorKit/Platform/X11/X11PictureSource.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/FrameScaler.h"
#include "BrevitorKit/Capture/FrameScalerArea.h"
#include "BrevitorKit/Capture/LumaThumbnailGrids.h"
#include "BrevitorKit/Capture/PixelBufferPool.h"
#include "BrevitorKit/Platform/X11/X11Content.h"
#include "BrevitorKit/Platform/X11/X11OwnWindows.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

extern "C" {
#include <libswscale/swscale.h>
}

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

namespace BrevitorKit {

namespace {

using Code = CaptureError::Code;

// The largest picture read from the server: beyond it a window gives idle pictures.
constexpr std::size_t largestSegment = std::size_t(256) << 20;
// The pace when the configuration gives none, and the fastest pace allowed.
constexpr double shortestInterval = 1.0 / 60;

// Nanoseconds on the monotonic clock, which setting the wall clock does not move: 2 s and 5 ns
// give 2'000'000'005 over 1'000'000'000.
MediaTime now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return {std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec, 1'000'000'000};
}

// Owns what xcb allocates with malloc for one request. For a checked request, which has no reply,
// only error is filled: the value stays null even on success, so such callers test error and not
// the object itself.
template <typename T>
struct Reply {
    T* value = nullptr;
    xcb_generic_error_t* error = nullptr;
    ~Reply()
    {
        std::free(value);
        std::free(error);
    }
    explicit operator bool() const { return value != nullptr; }
    T* operator->() const { return value; }
};

} // namespace

// The connection with what the grabbing keeps on it: the window's or the display's state, the
// shared segment and the scaling.
class X11PictureSource::Connection : public X11Content::Connection {
public:
    using X11Content::Connection::Connection;

    // The number of RandR's first event; run compares event types against it.
    std::uint8_t randrEvent = 0;
    bool hasRandr = false;

    // Window state.
    xcb_pixmap_t pixmap = 0;
    bool mapped = false;
    // Whether the id in pixmap names a pixmap on the server now. The id itself is generated once
    // and used again for each naming.
    bool named = false;
    bool windowGone = false;

    // Display state.
    Rect monitor;

    // The shared segment.
    xcb_shm_seg_t segment = 0;
    int shmId = -1;
    // Where the segment is attached in this process; null goes with a capacity of 0.
    std::uint8_t* memory = nullptr;
    std::size_t capacity = 0;

    // Made at the first picture that needs scaling and kept for the next ones.
    SwsContext* scaler = nullptr;
    // Every picture waiting for the receiver, the full frames kept and one being grabbed.
    PixelBufferPool buffers{12};
    AreaShrinker shrinker;
    PixelBufferPool scaledBuffers{6};

    // Lets go of what it holds on the server before the connection closes.
    ~Connection()
    {
        if (scaler) sws_freeContext(scaler);
        if (pixmap && named) xcb_free_pixmap(c, pixmap);
        if (segment) xcb_shm_detach(c, segment);
        // The base class closes the connection after this body, so the queued requests are sent
        // first.
        xcb_flush(c);
        if (memory) shmdt(memory);
    }

    bool lost() const { return xcb_connection_has_error(c) != 0; }

    // A segment of at least that many bytes; false when none can be had.
    bool reserve(std::size_t bytes)
    {
        // The segment only grows: a window that shrinks keeps the larger one.
        if (bytes <= capacity) return true;
        if (bytes > largestSegment) return false;
        // The old segment goes before a new one is made. Should a later step fail, the capacity is
        // 0 and the next call starts afresh.
        if (segment) {
            xcb_shm_detach(c, segment);
            segment = 0;
        }
        if (memory) {
            shmdt(memory);
            memory = nullptr;
            capacity = 0;
        }
        shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId < 0) return false;
        auto* attached = static_cast<std::uint8_t*>(shmat(shmId, nullptr, 0));
        if (attached == reinterpret_cast<std::uint8_t*>(-1)) {
            shmctl(shmId, IPC_RMID, nullptr);
            return false;
        }
        segment = xcb_generate_id(c);
        Reply<xcb_generic_error_t> check;
        // Waits for the server's answer, because a server that cannot reach this machine's shared
        // memory refuses the attach. The last argument, 0, attaches it writable, as the server
        // puts the pixels there.
        check.error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, std::uint32_t(shmId), 0));
        // Once both sides are attached the segment goes when the last one detaches.
        shmctl(shmId, IPC_RMID, nullptr);
        if (check.error) {
            shmdt(attached);
            segment = 0;
            return false;
        }
        memory = attached;
        capacity = bytes;
        return true;
    }

    // Gives up the name but keeps the id, so that namePixmap can use it again.
    void freePixmap()
    {
        if (named) xcb_free_pixmap(c, pixmap);
        named = false;
    }

    // A name stays with the pixmap it was given for, while a window gets a new pixmap when it is
    // resized or mapped again. So the old name is dropped first. False when the server refuses, as
    // it does for a window that is not viewable.
    bool namePixmap(xcb_window_t window)
    {
        freePixmap();
        if (!pixmap) pixmap = xcb_generate_id(c);
        Reply<xcb_generic_error_t> check;
        check.error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
        named = check.error == nullptr;
        return named;
    }
};

// Only keeps its arguments; the server is first contacted in start.
X11PictureSource::X11PictureSource(CaptureContent content, CaptureStreamConfiguration configuration,
                                   std::string displayName, Sink sink)
    : content_(std::move(content))
    , configuration_(configuration)
    , displayName_(std::move(displayName))
    , sink_(std::move(sink))
{
}

X11PictureSource::~X11PictureSource()
{
    // A std::thread must not be destroyed while joinable, so the thread is ended here at the
    // latest.
    stop();
}

// The checks run on the caller's thread and throw while the connection is still a local, so a
// failed check closes it and starts no thread. A call while the thread is still joinable does
// nothing.
void X11PictureSource::start(std::stop_token)
{
    if (thread_.joinable()) return;
    auto connection = std::make_unique<Connection>(displayName_);
    auto* c = connection->c;
    const auto* setup = xcb_get_setup(c);

    Reply<xcb_shm_query_version_reply_t> shm;
    shm.value = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), &shm.error);
    if (!shm) throw CaptureError(Code::other, "The X server lacks the MIT-SHM extension.");

    // Every depth read here must be 32 bits a pixel, blue first (as on every current server).
    auto formats = xcb_setup_pixmap_formats_iterator(setup);
    // Each call walks a copy of the iterator, from the first format again. A depth the server does
    // not list gives 0 and so fails the test for 32.
    auto bitsPerPixel = [&](std::uint8_t depth) {
        for (auto it = formats; it.rem; xcb_format_next(&it))
            if (it.data->depth == depth) return int(it.data->bits_per_pixel);
        return 0;
    };

    if (content_.kind == CaptureContent::Kind::window) {
        const auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
        Reply<xcb_composite_query_version_reply_t> version;
        if (composite && composite->present)
            version.value = xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), &version.error);
        // Naming a window's pixmap came with Composite 0.2. A missing extension leaves version
        // empty and ends here as well.
        if (!version || (version->major_version == 0 && version->minor_version < 2))
            throw CaptureError(Code::other, "The X server lacks the Composite extension.");

        const auto window = content_.window;
        Reply<xcb_get_window_attributes_reply_t> attributes;
        attributes.value = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &attributes.error);
        Reply<xcb_get_geometry_reply_t> geometry;
        geometry.value = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &geometry.error);
        if (!attributes || !geometry || window == 0) throw CaptureError(Code::nothingToRecord, "The window is gone.");
        if (bitsPerPixel(geometry->depth) != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            throw CaptureError(Code::other, "The window's pixels are of a kind that cannot be read.");

        // Brings the configure, map, unmap and destroy events that run acts on.
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        Reply<xcb_generic_error_t> selected;
        selected.error
            = xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &events));
        if (selected.error) throw CaptureError(Code::nothingToRecord, "The window is gone.");
        // Redirection gives the window a pixmap of its own, so its content can be read while other
        // windows cover it. Automatic means that the server goes on drawing it on the screen.
        xcb_composite_redirect_window(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        connection->mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // An unmapped window has no pixmap to name; run names it once it is mapped.
        if (connection->mapped) connection->namePixmap(window);
    } else {
        if (bitsPerPixel(connection->rootDepth) != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            throw CaptureError(Code::other, "The screen's pixels are of a kind that cannot be read.");
        auto monitor = X11Content::monitorRect(c, connection->root, content_.monitor);
        if (!monitor) throw CaptureError(Code::nothingToRecord, "The display is gone.");
        connection->monitor = *monitor;
        const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
        if (randr && randr->present) {
            connection->hasRandr = true;
            connection->randrEvent = randr->first_event;
            // Any of these changes can move, resize or remove the monitor, so run looks it up
            // again on each.
            xcb_randr_select_input(c, connection->root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
                                       | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    xcb_flush(c);
    // Errors of the unchecked requests above do not show here, only a broken connection.
    if (connection->lost()) throw CaptureError(Code::other, "The connection to the X server was lost.");

    // Lets stop end the wait in run at once. It must exist before the thread starts, as the thread
    // polls it.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw CaptureError(Code::other, "The capture thread could not be made.");
    connection_ = std::move(connection);
    // Set back so that a source that was stopped can start again.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

// The order matters: the flag is set before the wake, so that the woken thread sees it, and the
// join comes before the connection and the descriptor go, because the thread uses both. A second
// call finds nothing left to do.
void X11PictureSource::stop()
{
    stopping_ = true;
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    connection_.reset();
    if (wake_ >= 0) close(wake_);
    wake_ = -1;
}

namespace {

// Rows of w pixels, stride bytes apart, copied packed and made opaque: the server leaves the
// fourth byte of a pixel undefined.
void copyOpaque(std::uint8_t* to, const std::uint8_t* from, int w, int h, std::size_t stride)
{
    const auto rowBytes = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y, to += rowBytes, from += stride) {
        std::size_t k = 0;
#ifdef __SSE2__
        // On a little-endian processor the high byte of each 32-bit value is the pixel's fourth
        // byte, its alpha.
        const auto opaque = _mm_set1_epi32(std::int32_t(0xff000000u));
        // Takes 16 pixels at a time and leaves the rest to the loop below, which goes on from the
        // same k. A row of 20 pixels is 80 bytes: one block of 64, then four single pixels.
        for (; k + 64 <= rowBytes; k += 64)
            for (std::size_t part = 0; part < 64; part += 16) {
                const auto pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + part));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k + part), _mm_or_si128(pixels, opaque));
            }
#endif
        for (; k < rowBytes; k += 4) {
            std::memcpy(to + k, from + k, 3);
            to[k + 3] = 255;
        }
    }
}

// What a picture is copied with: its thumbnail and its shrunk copy, when asked for.
struct Extras {
    std::int64_t thumbnailSide = 0;
    std::int64_t scaledWidth = 0, scaledHeight = 0; // 0: none
    // The thumbnail and the shrunk copy are written straight into the caller's objects, which keep
    // their value when none is made.
    std::optional<LumaThumbnail>& thumbnail;
    std::optional<Image>& scaled;
    AreaShrinker& shrinker;
    PixelBufferPool& scaledBuffers;
};

// The picture of w × h pixels at source (rows stride bytes apart), at width × height: the
// same size is one copy into a buffer of the pool, with the grey thumbnail and the shrunk
// copy made from each run of rows while it is in cache; another size is scaled to fit, aspect
// kept, centred on black, and gets neither.
std::optional<Image> picture(const std::uint8_t* source, int w, int h, std::size_t stride, std::int64_t width,
                             std::int64_t height, Extras extras, SwsContext*& scaler, PixelBufferPool& buffers)
{
    if (w == width && h == height) {
        auto buffer = buffers.take(std::size_t(w) * std::size_t(h) * 4);
        // The image is made around the buffer before the loop fills it, so that the shrinker can
        // read the rows from it as they arrive.
        const Image copy(w, h, std::size_t(w) * 4, Image::Pixels(buffer));
        std::optional<LumaThumbnails::Rows> rows;
        // No thumbnail is made without a side asked for, or when no size can be given for this
        // picture.
        if (extras.thumbnailSide > 0)
            if (const auto size = LumaThumbnails::sizeFor(w, h, extras.thumbnailSide)) rows.emplace(w, h, std::vector{*size});
        // Rows as the scaler of the receiver lays them out, so that both give the same picture.
        const int sw = int(extras.scaledWidth), sh = int(extras.scaledHeight);
        const auto scaledRow = FrameScaler::alignedRow(sw, sh).value_or(0);
        PixelBufferPool::Buffer shrunk;
        // Nothing is shrunk when no valid size was asked for, when the size is the picture's own,
        // or when the shrinker does not handle the pair. If begin refuses, the buffer is given up
        // and the plain copy goes on.
        if (scaledRow > 0 && (sw != w || sh != h) && AreaShrinker::handles(w, h, sw, sh)) {
            shrunk = extras.scaledBuffers.take(scaledRow * std::size_t(sh));
            if (!extras.shrinker.begin(copy, shrunk->data(), sw, sh, scaledRow)) shrunk.reset();
        }
        // A run of rows stays in the first caches between the copy and what is made of it.
        constexpr int run = 8;
        // The last run may be shorter: 1083 rows make 135 runs of 8 and one of 3.
        for (int y = 0; y < h; y += run) {
            const int n = std::min(run, h - y);
            const auto* from = source + std::size_t(y) * stride;
            copyOpaque(buffer->data() + std::size_t(y) * std::size_t(w) * 4, from, w, n, stride);
            if (rows) rows->add(from, stride, n);
            // Told how many rows of the copy are filled so far, so it must come after copyOpaque.
            if (shrunk) extras.shrinker.rows(copy, y + n);
        }
        if (rows) extras.thumbnail = std::move(rows->take().front());
        if (shrunk) extras.scaled = Image(sw, sh, scaledRow, Image::Pixels(std::move(shrunk)));
        return copy;
    }
    // The smaller ratio makes both sides fit: 800 × 600 into 1920 × 1080 has the ratios 2.4 and
    // 1.8, so it becomes 1440 × 1080 with left 240 and top 0.
    const double f = std::min(double(width) / w, double(height) / h);
    const int dw = std::clamp(int(std::lround(w * f)), 1, int(width));
    // A very flat picture could round to no rows at all: 4000 × 1 into 400 × 300 has f = 0.1 and a
    // height of 0, raised here to 1.
    const int dh = std::clamp(int(std::lround(h * f)), 1, int(height));
    const int left = int((width - dw) / 2);
    const int top = int((height - dh) / 2);
    const auto bytesPerRow = std::size_t(width) * 4;
    std::vector<std::uint8_t> bytes(bytesPerRow * std::size_t(height), 0);
    // Returns the same context while the sizes stay the same and replaces it when they change.
    // scaler refers to the caller's pointer, which therefore always holds the one to free.
    scaler = sws_getCachedContext(scaler, w, h, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr,
                                  nullptr);
    if (!scaler) return std::nullopt;
    const std::uint8_t* sourcePlanes[4] = {source, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(stride), 0, 0, 0};
    // Starts at the first pixel of the centred area but steps by whole rows of the full picture,
    // which leaves the bars around it untouched.
    std::uint8_t* destinationPlanes[4] = {bytes.data() + std::size_t(top) * bytesPerRow + std::size_t(left) * 4,
                                          nullptr, nullptr, nullptr};
    const int destinationStrides[4] = {int(bytesPerRow), 0, 0, 0};
    sws_scale(scaler, sourcePlanes, sourceStrides, 0, h, destinationPlanes, destinationStrides);
    // Makes every pixel opaque: the bars still have alpha 0, and the alpha from the server is
    // undefined.
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    return Image(int(width), int(height), bytesPerRow, std::move(bytes));
}

// The rectangles of the application's own windows on the root, asked for just before a
// picture of a display so that the answers come back with the picture: one round trip for all
// of them. A window that is not viewable, or that is gone by then (its error is read here and
// goes no further), gives none.
class OwnWindowQueries {
public:
    // Only sends the requests and keeps their cookies; boxes waits for the answers. The list is a
    // copy, so the set's lock is not held meanwhile.
    OwnWindowQueries(xcb_connection_t* c, xcb_window_t root)
    {
        if (X11OwnWindows::isEmpty()) return;
        for (const auto window : X11OwnWindows::windows())
            queries_.push_back({xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                                xcb_translate_coordinates(c, window, root, 0, 0)});
    }

    // Each window's outer rectangle (its border included) on the root.
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> boxes(xcb_connection_t* c)
    {
        std::vector<Box> found;
        for (const auto& query : queries_) {
            // All three replies are fetched before any is judged, so that none is left waiting on
            // the connection.
            Reply<xcb_get_window_attributes_reply_t> attributes;
            attributes.value = xcb_get_window_attributes_reply(c, query.attributes, &attributes.error);
            Reply<xcb_get_geometry_reply_t> geometry;
            geometry.value = xcb_get_geometry_reply(c, query.geometry, &geometry.error);
            Reply<xcb_translate_coordinates_reply_t> place;
            place.value = xcb_translate_coordinates_reply(c, query.place, &place.error);
            if (!attributes || !geometry || !place || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            const int border = geometry->border_width;
            // The translated point is the content's corner, inside the border. With the content at
            // 100, a width of 300 and a border of 2, the box runs from 98 to 98 + 300 + 4 = 402.
            const int left = place->dst_x - border, top = place->dst_y - border;
            found.push_back({left, top, left + geometry->width + 2 * border, top + geometry->height + 2 * border});
        }
        // A cookie's reply can be fetched only once.
        queries_.clear();
        return found;
    }

private:
    struct Query {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t place;
    };
    std::vector<Query> queries_;
};

// Black over each box, clipped to the picture of w × h pixels read at (left, top) on the root.
void blackOut(std::uint8_t* pixels, int left, int top, int w, int h, const std::vector<OwnWindowQueries::Box>& boxes)
{
    const auto stride = std::size_t(w) * 4;
    for (const auto& box : boxes) {
        // Root positions become picture positions. For a picture read at left 1920, a box from
        // 1900 to 2000 gives -20 and 80, clamped to columns 0 to 80. A box wholly outside
        // collapses to an empty range.
        const int x0 = std::clamp(box.left - left, 0, w), x1 = std::clamp(box.right - left, 0, w);
        const int y0 = std::clamp(box.top - top, 0, h), y1 = std::clamp(box.bottom - top, 0, h);
        if (x0 >= x1) continue;
        for (int y = y0; y < y1; ++y)
            std::memset(pixels + std::size_t(y) * stride + std::size_t(x0) * 4, 0, std::size_t(x1 - x0) * 4);
    }
}

} // namespace

// Goes on until a stop is asked for or the target or the connection is gone. Each round waits,
// drops a grab or delivers one sample; a sample without a readable picture is delivered as idle.
void X11PictureSource::run()
{
    nameThisThread("X11 capture");
    auto& x = *connection_;
    auto* c = x.c;
    const bool isWindow = content_.kind == CaptureContent::Kind::window;
    const auto window = content_.window;
    // A longer interval is kept, a shorter one is raised: 1/120 s becomes 1/60 s. A timescale of 0
    // or less counts as no interval given.
    const double interval = std::max(configuration_.minimumFrameInterval.timescale > 0
                                         ? configuration_.minimumFrameInterval.seconds()
                                         : shortestInterval,
                                     shortestInterval);
    // At least one pixel a side, as the clamps in picture need an upper bound of 1 or more.
    const auto width = std::max<std::int64_t>(configuration_.width, 1);
    const auto height = std::max<std::int64_t>(configuration_.height, 1);
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));

    auto end = [&](const char* reason) {
        // A stop the owner asked for is not reported as an end.
        if (!stopping_) sink_.stopped(reason);
    };

    while (!stopping_) {
        // Everything the server said, then wait for it, for a stop, or for the next grab.
        while (auto* event = xcb_poll_for_event(c)) {
            // The top bit only marks an event sent by another client; without the mask such an
            // event would match no type.
            const auto type = event->response_type & 0x7f;
            if (isWindow) {
                switch (type) {
                case XCB_CONFIGURE_NOTIFY: {
                    auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                    if (configure->window == window) x.freePixmap(); // named again at the next grab
                    break;
                }
                case XCB_MAP_NOTIFY:
                    if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window) {
                        x.mapped = true;
                        x.freePixmap();
                    }
                    break;
                case XCB_UNMAP_NOTIFY:
                    if (reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window) {
                        // An unmapped window gives idle samples until it is mapped again.
                        x.mapped = false;
                        x.freePixmap();
                    }
                    break;
                case XCB_DESTROY_NOTIFY:
                    if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window) x.windowGone = true;
                    break;
                default: break;
                }
            } else if (x.hasRandr && type >= x.randrEvent && type <= x.randrEvent + XCB_RANDR_NOTIFY) {
                if (auto monitor = X11Content::monitorRect(c, x.root, content_.monitor)) {
                    x.monitor = *monitor;
                    // The grab is clamped to the root's size, which can change together with the
                    // monitors.
                    Reply<xcb_get_geometry_reply_t> root;
                    root.value = xcb_get_geometry_reply(c, xcb_get_geometry(c, x.root), &root.error);
                    if (root) {
                        x.rootWidth = root->width;
                        x.rootHeight = root->height;
                    }
                } else if (!x.lost()) {
                    // The return skips the free at the end of the loop. When the connection is
                    // lost, a monitor not found proves nothing, and the check after the loop gives
                    // the true reason.
                    std::free(event);
                    end("The display was disconnected.");
                    return;
                }
            }
            std::free(event);
        }
        if (x.lost()) {
            end("The connection to the X server was lost.");
            return;
        }
        if (x.windowGone) {
            end("The window was closed.");
            return;
        }
        const auto current = Clock::now();
        if (current < next) {
            // Rounded up: 0.4 ms left would otherwise be a timeout of 0, and the loop would spin
            // until the time came.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - current).count();
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_, POLLIN, 0}};
            // Wakes for the server, for stop or at the timeout, then starts the round again. The
            // loop above has emptied xcb's own queue, so no event already read is slept on.
            poll(fds, 2, int(std::min<long long>(wait, 60'000)));
            continue;
        }
        // Counted from now and not from the time that was due, so a delay is not followed by a
        // burst. With a step of 100 ms, a grab due at 200 but reached at 250 puts the next at 350.
        next = current + step;
        if (!sink_.hasRoom()) continue; // the receiver is behind: this grab is dropped

        CaptureSample sample;
        sample.isValid = true;
        sample.presentationTime = now();
        // Stays idle unless a picture is made below.
        sample.frameStatus = CaptureSample::FrameStatus::idle;

        xcb_drawable_t drawable = x.root;
        int left = 0, top = 0, w = 0, h = 0;
        bool readable = true;
        if (isWindow) {
            Reply<xcb_get_geometry_reply_t> geometry;
            geometry.value = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &geometry.error);
            if (!geometry) {
                // With the connection still up, no geometry means that the window is gone. The
                // next round reports whichever it was.
                x.windowGone = !x.lost();
                continue;
            }
            // The events above only drop the name; this is where the new pixmap is named.
            if (x.mapped && !x.named) x.namePixmap(window);
            readable = x.mapped && x.named;
            drawable = x.pixmap;
            // The pixmap holds the border too: the content starts inside it.
            left = top = geometry->border_width;
            w = geometry->width;
            h = geometry->height;
        } else {
            // The server refuses a grab that reaches past the root, so the monitor is cut to it. A
            // monitor from 1920 to 3840 on a root 3000 wide gives left 1920 and w 1080.
            const auto l = std::clamp(std::lround(x.monitor.minX()), 0L, long(x.rootWidth));
            const auto t = std::clamp(std::lround(x.monitor.minY()), 0L, long(x.rootHeight));
            const auto r = std::clamp(std::lround(x.monitor.maxX()), 0L, long(x.rootWidth));
            const auto b = std::clamp(std::lround(x.monitor.maxY()), 0L, long(x.rootHeight));
            left = int(l);
            top = int(t);
            w = int(r - l);
            h = int(b - t);
        }
        // The segment is asked for last, once the size is known not to be empty. A picture too
        // large for it makes the sample idle.
        readable = readable && w > 0 && h > 0 && x.reserve(std::size_t(w) * std::size_t(h) * 4);
        if (readable) {
            // Our own windows stay out of a picture of a display.
            std::optional<OwnWindowQueries> ours;
            if (!isWindow) ours.emplace(c, x.root);
            Reply<xcb_shm_get_image_reply_t> image;
            // Waiting for the reply is what makes the memory ready: the server has written the
            // rows, packed from offset 0, by the time it answers.
            image.value = xcb_shm_get_image_reply(c,
                                                  xcb_shm_get_image(c, drawable, std::int16_t(left), std::int16_t(top),
                                                                    std::uint16_t(w), std::uint16_t(h), ~0u,
                                                                    XCB_IMAGE_FORMAT_Z_PIXMAP, x.segment, 0),
                                                  &image.error);
            if (ours) {
                // Fetched even when the grab failed, as the replies are on their way either way.
                const auto boxes = ours->boxes(c);
                if (image) blackOut(x.memory, left, top, w, h, boxes);
            }
            if (image) {
                // Read once, so that the width and the height go by the same answer.
                const bool scaled = wantsScaled_;
                const Extras extras{configuration_.thumbnailSide,
                                    scaled ? configuration_.scaledWidth : 0,
                                    scaled ? configuration_.scaledHeight : 0,
                                    sample.thumbnail,
                                    sample.scaled,
                                    x.shrinker,
                                    x.scaledBuffers};
                // The pixels are copied out of the segment here, so the next grab can overwrite it
                // while the sample is still in use.
                if (auto pixels = picture(x.memory, w, h, std::size_t(w) * 4, width, height, extras, x.scaler,
                                          x.buffers)) {
                    sample.image = std::move(pixels);
                    sample.frameStatus = CaptureSample::FrameStatus::complete;
                }
            } else if (isWindow) {
                x.freePixmap(); // resized or unmapped meanwhile: named again next time
            }
        }
        // The sample is dropped, and the next round reports the lost connection.
        if (x.lost()) continue;
        sink_.deliver(std::move(sample));
    }
}

} // namespace BrevitorKit
