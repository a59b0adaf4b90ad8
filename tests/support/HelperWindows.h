#pragma once

// Windows that another process owns (tests/Platform/X11/HelperWindows.cpp), and an X server of a
// test's own, for the tests of what can be recorded. Header only: the program's path is given to
// each test program that uses it as BREVITOR_HELPER_WINDOWS.

#include "support/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <xcb/xcb.h>

namespace BrevitorKit::Testing {

struct HelperWindow {
    std::string title = "-"; // "-": none
    std::string instance = "-";
    std::string className = "-";
    int x = 0, y = 0, width = 200, height = 150;
};

#ifdef BREVITOR_HELPER_WINDOWS
// The windows are mapped on `display` (empty: $DISPLAY) once this returns, and go when it goes.
class HelperWindows {
public:
    HelperWindows(const std::vector<HelperWindow>& windows, const std::string& display = {})
        : display_(display)
    {
        std::vector<std::string> arguments {display};
        for (const auto& window : windows) {
            arguments.insert(arguments.end(),
                {window.title, window.instance, window.className,
                    std::to_string(window.width) + "x" + std::to_string(window.height) + "+" + std::to_string(window.x)
                        + "+" + std::to_string(window.y)});
        }
        child_ = std::make_unique<Child>(BREVITOR_HELPER_WINDOWS, arguments);
        while (auto line = child_->readLine()) {
            if (*line == "ready") return;
            ids_.push_back(std::uint32_t(std::stoul(*line)));
        }
        throw std::runtime_error("the helper windows did not start");
    }

    const std::vector<std::uint32_t>& ids() const { return ids_; }
    std::int64_t processID() const { return child_->pid(); }
    // Ends the process, and with it its windows: returns once the X server has let them go (it
    // does so when it reads the end of the process's connection, which may come after others'
    // requests).
    void end()
    {
        child_->kill(SIGKILL);
        child_->wait();
        if (ids_.empty()) return;
        xcb_connection_t* connection = xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr);
        for (int turn = 0; turn < 1000 && !xcb_connection_has_error(connection); ++turn) {
            xcb_generic_error_t* error = nullptr;
            auto* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, ids_.front()), &error);
            std::free(error);
            if (attributes == nullptr) break;
            std::free(attributes);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        xcb_disconnect(connection);
    }

private:
    std::string display_;
    std::unique_ptr<Child> child_;
    std::vector<std::uint32_t> ids_;
};
#endif

// An Xvfb of the test's own, so that what the test does to its root window (acting as a window
// manager, say) is seen by nobody else.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& size = "1024x768x24")
        : server_("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp", "-noreset"})
    {
        if (auto number = server_.readLine()) name_ = ":" + *number;
        if (name_.size() < 2) throw std::runtime_error("Xvfb did not start");
    }
    ~PrivateXServer()
    {
        server_.kill(SIGTERM);
        server_.wait();
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& name() const { return name_; }

private:
    Child server_;
    std::string name_;
};

} // namespace BrevitorKit::Testing
