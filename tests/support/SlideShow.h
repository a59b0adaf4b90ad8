#pragma once

// The slide show: a program of its own that shows a window of large text slides on plain
// backgrounds, a new one every few seconds, some with a rectangle of moving pattern (a
// "video"). Recording tests and the recording benchmark record it as a user's window.

#include "support/ChildProcess.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace BrevitorKit::Testing {

struct SlideShowSlide {
    std::string title;
    std::vector<std::string> bullets;
    // The slide shows the moving pattern in its lower right quarter.
    bool video = false;
};

class SlideShow {
public:
    // The window's name and WM_CLASS (instance, then class).
    static constexpr const char* title = "Quarterly Review - Slides";
    static constexpr const char* instanceName = "slideshow";
    static constexpr const char* className = "GlancewaySlides";
    // Seconds each slide stays.
    static constexpr double slideSeconds = 5;

    // The slides in the order shown, from the first again after the last.
    static const std::vector<SlideShowSlide>& slides();

    // Starts the program with its window at (x, y) and waits until the window is on screen.
    // Throws std::runtime_error when it does not start or its window never comes.
    SlideShow(int x, int y, int width, int height);
    // Ends the program (its window goes with it) when the test did not.
    ~SlideShow();
    SlideShow(const SlideShow&) = delete;
    SlideShow& operator=(const SlideShow&) = delete;

    std::uint32_t window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Ends the program at once, as a crash or a force-quit would; the X server removes its
    // window.
    void kill();

    // The program itself.
    static std::filesystem::path program();

private:
    std::unique_ptr<Child> child_;
    std::uint32_t window_ = 0;
    int width_;
    int height_;
};

// Sound played into the test sound server's speakers by paplay, a process of its own (run
// without a shell), so the capture hears it as another application's.
class Playback {
public:
    // Plays the WAV file once; throws std::runtime_error when paplay does not start.
    explicit Playback(const std::filesystem::path& wav);
    // Stops playing.
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Waits until the whole file has played; true when paplay ended well.
    bool finish();

private:
    std::unique_ptr<Child> child_;
};

// Spoken sentences (espeak-ng) about the slides, with pauses between them, over a quiet
// 440 Hz tone throughout, as 16 kHz mono WAV of about `seconds`; made once per program.
// Throws std::runtime_error when the tools fail.
std::filesystem::path spokenTrack(double seconds = 20);

} // namespace BrevitorKit::Testing
