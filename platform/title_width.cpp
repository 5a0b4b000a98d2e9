#include "platform/title_width.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QFont>
#include <QFontMetrics>
#include <QScreen>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "platform/x_window_manager.h"

namespace zema {

int title_bar_width(const QString& title) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics fm(font);
  // A title bar is about twice the text's height tall; its icon and three
  // buttons are about as wide as they are tall, with as much again for the
  // gaps and the frame's borders.
  const int bar = 2 * fm.height();
  return fm.horizontalAdvance(title) + 6 * bar;
}

namespace {
// The minimum width fit_to_title set on a window.
const char* const kTitleWidth = "zema_title_width";
// Marks a window whose own design fixes its width (keep_own_width).
const char* const kOwnWidth = "zema_own_width";
}  // namespace

void keep_own_width(QWidget* window) {
  if (window) window->setProperty(kOwnWidth, true);
}

void fit_to_title(QWidget* window) {
  if (!window || window->windowTitle().isEmpty() || window->property(kOwnWidth).toBool()) return;
  int need = title_bar_width(window->windowTitle());
  const QScreen* screen = screen_of(window);
  // The frame's borders (known once a window manager framed the window)
  // count against the screen's room too; until then, none.
  const std::optional<QMargins> frame = known_frame_margins(window);
  const int borders = frame ? std::max(0, frame->left()) + std::max(0, frame->right()) : 0;
  if (screen) need = std::min(need, screen->availableGeometry().width() - borders);
  // A window neither shown nor resized yet takes its contents' size when
  // shown (until then it stands at a default of no meaning: small for an
  // owned dialog, 640 pixels for another): that width to come is what
  // counts, and a widened one keeps the height its contents need.
  const bool sized = window->isVisible() || window->testAttribute(Qt::WA_Resized);
  const QSize contents = window->sizeHint();
  const int own = sized ? window->width() : contents.width();
  const int least = std::max(need, window->minimumSizeHint().width());
  if (own >= need) {
    // Widened here before its borders were known, it may now stand past
    // the screen by them: brought back to the room there is, never below
    // what its contents need. A width the window's own layout chose (a
    // message box fixes its size to its wrapped text) is never narrowed.
    if (window->minimumWidth() > least && window->width() > least &&
        window->property(kTitleWidth).toInt() == window->minimumWidth()) {
      window->setMinimumWidth(least);
      window->setProperty(kTitleWidth, least);
      if (window->maximumWidth() > least && window->maximumWidth() == window->width()) window->setMaximumWidth(least);
      window->resize(least, window->height());
    }
    return;
  }
  // A minimum width set here stands in for the one the window's layout
  // would set: it is never less than the contents need.
  if (window->maximumWidth() < least) window->setMaximumWidth(least);
  if (window->minimumWidth() < least) {
    window->setMinimumWidth(least);
    window->setProperty(kTitleWidth, least);
  }
  window->resize(least, sized ? window->height() : std::max(window->height(), contents.height()));
  // A window already placed (a message box is widened when it is shown,
  // after it was centred at its narrower width) grew to the right: it is
  // moved back within its screen once its frame is known
  // (keep_within_when_framed places it then).
  if (window->isVisible() && screen) keep_within(window, screen->availableGeometry());
}

const QScreen* screen_of(const QWidget* window) {
  if (QScreen* s = QGuiApplication::screenAt(window->geometry().center())) return s;
  return window->screen();
}

bool keep_within(QWidget* window, const QRect& area) {
  const std::optional<QMargins> m = known_frame_margins(window);
  if (!m) return false;
  const QRect inside = window->geometry();
  const int left = std::max(0, m->left()), top = std::max(0, m->top());
  const int width = inside.width() + left + std::max(0, m->right());
  const int height = inside.height() + top + std::max(0, m->bottom());
  const int x0 = inside.x() - left, y0 = inside.y() - top;
  int x = x0, y = y0;
  if (x + width > area.x() + area.width()) x = area.x() + area.width() - width;
  if (y + height > area.y() + area.height()) y = area.y() + area.height() - height;
  x = std::max(x, area.x());
  y = std::max(y, area.y());
  // The window's own place (its frame's borders outside it) is set, not
  // the frame's: the toolkit's own idea of the frame may lag the manager's.
  if (x != x0 || y != y0) window->setGeometry(x + left, y + top, inside.width(), inside.height());
  return true;
}

namespace {

// Marks a window that centre_when_framed keeps at its screen's centre.
const char* const kCentred = "zema_framed_centred";
// Marks a window that centre_on_each_show puts at its screen's centre once
// each time it is shown.
const char* const kCentredOnShow = "zema_framed_centred_on_show";

// Watches a top-level window: while it is shown, each time it is moved or
// resized (by the toolkit, the window manager or a person) with its frame
// known, it is fitted to its title with the frame's borders counted and
// kept within the available area of its screen, at its centre when the
// window is marked so. (A manager may place a
// window again after it framed it, from a position the toolkit gave before
// the frame was known; the toolkit may size it again from a width chosen
// before the borders were known.)
class FramedPlacement : public QObject {
 public:
  explicit FramedPlacement(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != window_) return false;
    switch (e->type()) {
      case QEvent::Show:
        shown_ = true;
        centre_pending_ = true;
        // The toolkit places a dialog as it is shown: look after that.
        QTimer::singleShot(0, this, [this] { Place(); });
        break;
      case QEvent::Hide: shown_ = false; break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Paint:
      case QEvent::UpdateRequest:
      case QEvent::WindowActivate:
        if (shown_) QTimer::singleShot(0, this, [this] { Place(); });
        break;
      default: break;
    }
    return false;
  }

 private:
  void Place() {
    if (!shown_ || !window_->isVisible()) return;
    const QScreen* screen = screen_of(window_);
    if (!screen || !known_frame_margins(window_)) return;
    fit_to_title(window_);
    if (window_->property(kCentred).toBool() || (centre_pending_ && window_->property(kCentredOnShow).toBool()))
      centre(screen->availableGeometry());
    centre_pending_ = false;
    keep_within(window_, screen->availableGeometry());
  }

  // Moves the window so that its frame stands at the centre of `area`.
  void centre(const QRect& area) {
    const std::optional<QMargins> m = known_frame_margins(window_);
    if (!m) return;
    const QRect inside = window_->geometry();
    const int left = std::max(0, m->left()), top = std::max(0, m->top());
    const int width = inside.width() + left + std::max(0, m->right());
    const int height = inside.height() + top + std::max(0, m->bottom());
    const int x = area.x() + (area.width() - width) / 2 + left;
    const int y = area.y() + (area.height() - height) / 2 + top;
    if (x != inside.x() || y != inside.y()) window_->setGeometry(x, y, inside.width(), inside.height());
  }

  QWidget* window_;
  bool shown_ = false;
  // Shown, and not yet placed with its frame known since.
  bool centre_pending_ = false;
};

}  // namespace

void keep_within_when_framed(QWidget* window) {
  // One watcher a window, marked by a property (the watcher has no meta
  // object of its own to be found by).
  static const char* const kMark = "zema_framed_placement";
  if (!window || window->property(kMark).toBool()) return;
  window->setProperty(kMark, true);
  new FramedPlacement(window);
}

void centre_when_framed(QWidget* window) {
  if (!window) return;
  window->setProperty(kCentred, true);
  keep_within_when_framed(window);
}

void centre_on_each_show(QWidget* window) {
  if (!window) return;
  window->setProperty(kCentredOnShow, true);
  keep_within_when_framed(window);
}

}  // namespace zema
