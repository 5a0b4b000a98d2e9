// The hourglass over a control that is disabled while the interpreter runs.
// Qt shows no cursor of a disabled widget's own: the pointer over it takes
// the cursor of the nearest enabled widget around it. The hourglass is held
// instead by a cover, a transparent widget of the control's window laid over
// the control, which follows the control's place, size and visibility and
// takes the mouse meanwhile (the disabled control would take none). GUI
// thread only.
#pragma once

class QWidget;

namespace zema {

// `busy`: lays the cover with the wait cursor over `control` (made at the
// first call, a child of the control's window, freed with it) and keeps it
// there while the control moves, is resized, shown or hidden. Not busy: takes
// the cover away. Reads the control's geometry within its window and whether
// it is shown; changes neither the control's cursor nor its enabled state.
void set_busy_cover(QWidget* control, bool busy);

}  // namespace zema
