#include "platform/title_width.h"

#include <QApplication>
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
  if (const QScreen* s = window->screen()) need = std::min(need, s->availableGeometry().width());
  if (window->width() >= need) return;
  if (window->maximumWidth() < need) window->setMaximumWidth(need);
  if (window->minimumWidth() < need) window->setMinimumWidth(need);
  window->resize(need, window->height());
}

}  // namespace zema
