// What the window manager of an X display has done with a top-level window:
// the frame it gave the window, and the state (normal or minimized) it took
// it to. A manager works on its own time, after the requests that asked
// for it: a window placed, or its state changed again, before the manager
// has caught up is placed with a frame not yet there, or has its request
// overtaken by the manager's late answer to an earlier one. GUI thread;
// the calls read the display of the application's X11 platform (Xlib's
// names stay in the .cpp file).
#pragma once

#include <optional>

#include <QMargins>

class QWidget;

namespace zema {

// The margins of the frame around the top-level `window` (shown), once
// they are known: off X, the platform's own; without a window manager, all
// 0 (no frame); the
// manager's _NET_FRAME_EXTENTS once it has framed the window; with a
// manager that tells no extents, the toolkit's reading once the window is
// exposed. Empty while a manager has not framed the window yet. Reads the
// display (one or two round trips).
std::optional<QMargins> known_frame_margins(const QWidget* window);

// Installs on the application, once: a top-level window whose title is
// empty shows an empty title (the toolkit shows the program's name in its
// place). Writes the window's WM_NAME and _NET_WM_NAME each time it is
// shown or its title changes. Nothing off X. GUI thread, after the
// application is made.
void keep_empty_window_titles();

// Waits, at most `limit_ms` milliseconds, until the window manager has
// taken the shown top-level `window` to the state asked for last: iconic
// when `minimized`, else normal. Answers at once off X, without a manager,
// or for a window not shown; answers whether the manager had done so.
// Handles no events: only the display's state is read (every 2 ms).
bool wait_for_window_manager_state(const QWidget* window, bool minimized, int limit_ms);

}  // namespace zema
