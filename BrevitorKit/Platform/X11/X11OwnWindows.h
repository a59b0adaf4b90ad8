#pragma once

#include <cstdint>
#include <vector>

// The application's own top-level windows on its X server, for the whole process: X11 has no
// way to keep a window out of a picture of the screen, so a picture of a display has these
// windows blacked out before it leaves the picture source (the recording pill, the main window,
// dialogs and menus would otherwise be recorded and summarised). The application adds a window
// while it is shown and removes it when it is hidden or gone. Other X clients can still read
// these windows; only our own pictures leave them out.
//
// Safe to add, remove and read from any thread.
namespace BrevitorKit::X11OwnWindows {

// Adding a window twice keeps it once; removing one that is not there does nothing.
void add(std::uint32_t window);
void remove(std::uint32_t window);
// The windows now, in the order they were added.
std::vector<std::uint32_t> windows();
// Whether there are none, without taking the set's lock.
bool isEmpty();

} // namespace BrevitorKit::X11OwnWindows
