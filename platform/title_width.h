// Top-level windows at least as wide as their titles, so that the window
// manager shows a title whole rather than shortened (GUI thread).
#pragma once

class QString;
class QWidget;

namespace zema {

// The least width, in pixels, of a top-level window whose title bar shows
// `title` whole: the title in the title-bar font (the application's font in
// bold, as window managers draw titles) and room for the frame's icon and
// buttons. Reads the application's font only.
int title_bar_width(const QString& title);
// Widens `window` (a top-level widget) to title_bar_width of its title, at
// most the width of its screen's available area, when it is narrower;
// its minimum (and a fixed maximum) width follow. Nothing otherwise.
void fit_to_title(QWidget* window);

}  // namespace zema
