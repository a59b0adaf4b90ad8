#pragma once

#include "BrevitorKit/Capture/CaptureContent.h"
#include "BrevitorKit/Capture/CaptureSample.h"
#include "BrevitorKit/Capture/CaptureStream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace BrevitorKit {

// Pictures of one window or one monitor from the X server, on a thread of its own, at the
// configuration's minimum frame interval (never more often than 60 a second).
//
// A window is read from its Composite pixmap (automatic redirection), so a covered window is
// captured whole; the pixmap is named again after a resize or a remap, and read inside the
// window's border. A monitor is read from the root window over its rectangle, with the
// application's own windows (X11OwnWindows) that are viewable blacked out, as the set lists them
// at each grab; a window capture is never changed. Both go through
// MIT-SHM and are copied once out of the shared segment into an owned picture at the
// configured size: content of another size is scaled to fit, aspect kept, centred on black.
// The pointer is never drawn. An unmapped window gives pictures with status idle; a destroyed
// window, a vanished monitor or a lost X connection ends the pictures with a plain reason.
class X11PictureSource {
public:
    struct Sink {
        std::function<bool()> hasRoom;                     // false: the grab is dropped
        std::function<void(CaptureSample)> deliver;        // on the source's thread
        std::function<void(const std::string&)> stopped;   // the system ended the pictures
    };

    // The display name as for xcb_connect; empty means $DISPLAY.
    X11PictureSource(CaptureContent content, CaptureStreamConfiguration configuration, std::string displayName,
                     Sink sink);
    ~X11PictureSource();
    X11PictureSource(const X11PictureSource&) = delete;
    X11PictureSource& operator=(const X11PictureSource&) = delete;

    // Connects and begins grabbing. Throws CaptureError: nothingToRecord when the window or
    // monitor is gone, other when there is no X server or it lacks Composite or MIT-SHM.
    void start(std::stop_token token);
    // Ends the grabbing thread; nothing is delivered once it returns.
    void stop();
    // Whether pictures come with their shrunk copy when the configuration asks for one.
    void setWantsScaled(bool wanted) { wantsScaled_ = wanted; }

    class Connection;

private:
    void run();

    const CaptureContent content_;
    const CaptureStreamConfiguration configuration_;
    const std::string displayName_;
    Sink sink_;
    std::unique_ptr<Connection> connection_;
    std::thread thread_;
    int wake_ = -1; // an eventfd that ends the thread's wait
    std::atomic<bool> stopping_{false};
    std::atomic<bool> wantsScaled_{true};
};

} // namespace BrevitorKit
