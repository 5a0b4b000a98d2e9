// Keeping the Window menus of the session-manager windows current.
// GUI thread only.
#pragma once

namespace zema {

// The application windows changed (a window joined or left a shell, a ⎕WI
// window was made, captioned or deleted): every shell window's Window menu
// is rebuilt (WindowMenuClick) when the event loop next runs, so that its
// numbered items, and their Ctrl+digit shortcuts, name the windows there
// are even in a window that stays active. Calls made before then share one
// rebuild; nothing without an application object.
void window_menus_changed();

}  // namespace zema
