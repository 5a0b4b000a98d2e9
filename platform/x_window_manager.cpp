// Xlib's names clash with Qt's (KeyPress, None, Bool, Status): Qt's headers
// come first, and no Xlib type leaves this file.
#include "platform/x_window_manager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zema {

namespace {

Display* x_display() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

// Up to `count` 32-bit items of property `name` of `w` (of any type), or
// none when it is absent.
std::vector<unsigned long> property_longs(Display* d, Window w, const char* name, long count) {
  std::vector<unsigned long> out;
  const Atom atom = XInternAtom(d, name, False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, atom, 0, count, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
          Success &&
      data && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    out.assign(longs, longs + items);
  }
  if (data) XFree(data);
  return out;
}

// The manager's check window, when a manager runs on the display.
bool manager_runs(Display* d) {
  return !property_longs(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", 1).empty();
}

bool manager_tells_extents(Display* d) {
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  for (unsigned long a : property_longs(d, DefaultRootWindow(d), "_NET_SUPPORTED", 4096))
    if (a == extents) return true;
  return false;
}

// Gives a top-level window whose title is empty an empty title on the
// display each time the toolkit has set one (it puts the program's name in
// the place of an empty title): after its window is made and shown, and
// after each change of its title.
class EmptyTitleKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::WindowTitleChange) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->isWindow() || !w->windowTitle().isEmpty()) return false;
    // After the toolkit has done with the event: it names the window when
    // it maps it, after the show event.
    QMetaObject::invokeMethod(
        this, [window = QPointer<QWidget>(w)] { blank(window); }, Qt::QueuedConnection);
    return false;
  }

 private:
  static void blank(QWidget* w) {
    Display* d = x_display();
    if (!w || !d || !w->windowTitle().isEmpty() || !w->internalWinId()) return;
    const auto window = static_cast<Window>(w->internalWinId());
    const unsigned char* nothing = reinterpret_cast<const unsigned char*>("");
    XChangeProperty(d, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, nothing, 0);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, nothing, 0);
    XFlush(d);
  }
};

}  // namespace

void keep_empty_window_titles() {
  auto* app = QCoreApplication::instance();
  if (!app || !x_display() || app->property("zema_empty_titles").toBool()) return;
  app->setProperty("zema_empty_titles", true);
  app->installEventFilter(new EmptyTitleKeeper(app));
}

std::optional<QMargins> known_frame_margins(const QWidget* window) {
  if (!window) return QMargins();
  Display* d = x_display();
  // Off X the platform's own frame stands, known at once.
  if (!d) return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
  if (!window->internalWinId() || !manager_runs(d)) return QMargins();
  const auto w = static_cast<Window>(window->internalWinId());
  if (manager_tells_extents(d)) {
    // Left, right, top, bottom.
    const std::vector<unsigned long> e = property_longs(d, w, "_NET_FRAME_EXTENTS", 4);
    if (e.size() != 4) return std::nullopt;
    return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
  }
  const QWindow* handle = window->windowHandle();
  if (!handle || !handle->isExposed()) return std::nullopt;
  return handle->frameMargins();
}

bool wait_for_window_manager_state(const QWidget* window, bool minimized, int limit_ms) {
  Display* d = x_display();
  if (!d || !window || !window->isVisible() || !window->internalWinId() || !manager_runs(d)) return true;
  const auto w = static_cast<Window>(window->internalWinId());
  // WM_STATE's first item: 1 normal, 3 iconic.
  const unsigned long wanted = minimized ? 3 : 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    const std::vector<unsigned long> state = property_longs(d, w, "WM_STATE", 1);
    if (!state.empty() && state[0] == wanted) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace zema
