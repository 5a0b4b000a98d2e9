#include "platform/title_width.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QFont>
#include <QFontMetrics>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <algorithm>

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

void fit_to_title(QWidget* window) {
  if (!window || window->windowTitle().isEmpty()) return;
  int need = title_bar_width(window->windowTitle());
  const QScreen* screen = screen_of(window);
  // The frame's borders and title bar (known once a window manager framed
  // the window) count against the screen's room too.
  const QRect frame = window->frameGeometry(), inside = window->geometry();
  // While a manager frames the window its frame can lag a resize: borders
  // it reports narrower than none count as none.
  const int borders = std::max(0, frame.width() - inside.width());
  if (screen) need = std::min(need, screen->availableGeometry().width() - borders);
  // A window neither shown nor resized yet takes its contents' size when
  // shown (until then it stands at a default of no meaning: small for an
  // owned dialog, 640 pixels for another): that width to come is what
  // counts, and a widened one keeps the height its contents need.
  const bool sized = window->isVisible() || window->testAttribute(Qt::WA_Resized);
  const QSize contents = window->sizeHint();
  const int own = sized ? window->width() : contents.width();
  if (own >= need) return;
  // A minimum width set here stands in for the one the window's layout
  // would set: it is never less than the contents need.
  const int least = std::max(need, window->minimumSizeHint().width());
  if (window->maximumWidth() < least) window->setMaximumWidth(least);
  if (window->minimumWidth() < least) window->setMinimumWidth(least);
  window->resize(least, sized ? window->height() : std::max(window->height(), contents.height()));
  // A window already placed (a message box is widened when it is shown,
  // after it was centred at its narrower width) grew to the right: it is
  // moved back within its screen. One not shown yet is placed when shown.
  if (window->isVisible() && screen) keep_within(window, screen->availableGeometry());
}

const QScreen* screen_of(const QWidget* window) {
  if (QScreen* s = QGuiApplication::screenAt(window->geometry().center())) return s;
  return window->screen();
}

void keep_within(QWidget* window, const QRect& area) {
  const QRect frame = window->frameGeometry();
  const QRect inside = window->geometry();
  // The frame is as large as the window while no manager framed it.
  const int left = inside.x() - frame.x(), top = inside.y() - frame.y();
  const int width = std::max(frame.width(), inside.width() + left);
  const int height = std::max(frame.height(), inside.height() + top);
  int x = frame.x(), y = frame.y();
  if (x + width > area.x() + area.width()) x = area.x() + area.width() - width;
  if (y + height > area.y() + area.height()) y = area.y() + area.height() - height;
  x = std::max(x, area.x());
  y = std::max(y, area.y());
  if (x != frame.x() || y != frame.y()) window->move(x, y);
}

}  // namespace zema
