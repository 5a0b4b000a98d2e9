// A quick-chart window of a 3 × 10 matrix on a real X display (run under a
// virtual one by the test script), as ⎕CHART opens it: three series, one
// per row, in their three colours with a legend, under the window's menus.
// Photographed from the screen and checked by its pixels: each series'
// colour where its line runs, the legend's and the tick labels' ink, the
// menu bar's; then its Chart menu, opened with the keys a person presses,
// each radio item drawn as one. Writes the screenshot to the file named by
// its first argument for a person to look at.
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "charts/chart.h"
#include "charts/quick_chart.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/shell.h"

namespace zema {
namespace quick_chart_screenshot {
namespace {

using screenshot::percent;

// A pixel within 40 of the colour 0x00BBGGRR in each channel.
auto like(std::int32_t bgr) {
  return [bgr](QRgb p) {
    return std::abs(qRed(p) - (bgr & 0xFF)) < 40 && std::abs(qGreen(p) - ((bgr >> 8) & 0xFF)) < 40 &&
           std::abs(qBlue(p) - ((bgr >> 16) & 0xFF)) < 40;
  };
}

template <class Test>
bool near(const QImage& shot, QPoint at, int radius, Test test) {
  return percent(shot, QRect(at.x() - radius, at.y() - radius, 2 * radius + 1, 2 * radius + 1), test) > 0;
}

// A float matrix of `rows` × `columns` in the workspace layout.
std::vector<std::uint8_t> float_matrix(int rows, int columns, const std::vector<double>& items) {
  const std::uint32_t size = 20 + 8 * std::uint32_t(items.size());
  std::vector<std::uint8_t> a(size + 8, 0);
  auto word = [&](std::size_t at, std::uint32_t w) { std::memcpy(a.data() + at, &w, 4); };
  word(4, size);
  a[8] = 9;
  const std::uint16_t rank4 = 8;
  std::memcpy(a.data() + 10, &rank4, 2);
  word(12, std::uint32_t(rows));
  word(16, std::uint32_t(columns));
  std::memcpy(a.data() + 20, items.data(), 8 * items.size());
  return a;
}

}  // namespace
}  // namespace quick_chart_screenshot
}  // namespace zema

namespace x11_quick_chart_screenshot {

using screenshot::check;
using screenshot::failures;
using screenshot::on_screen;
using namespace zema;
using namespace zema::quick_chart_screenshot;

// Waits up to 10 s until `ok` holds.
template <class Test>
bool wait_until(Test ok) {
  for (int i = 0; i < 200 && !ok(); ++i) QTest::qWait(50);
  return ok();
}

// The left strip of `item` of the open menu `menu` on the screen, as wide
// as the item is tall: where a menu draws a radio dot or a check mark.
QImage indicator(QMenu* menu, QAction* item) {
  const QRect row = menu->actionGeometry(item).translated(menu->mapToGlobal(QPoint()));
  const QImage shot = screenshot::grab_screen(menu, nullptr);
  return shot.copy(QRect(row.topLeft(), QSize(row.height(), row.height())));
}

// The Chart menu opened with Alt+C as a person opens it, each submenu with
// its key, the item to look at reached with Down: each radio item, checked
// and highlighted, looks as Y Scale ▸ Linear does (a radio dot, not a check
// mark in a box).
void check_radio_items(TAPLChart* window) {
  window->activateWindow();
  QApplication::setActiveWindow(window);
  check(QTest::qWaitForWindowActive(window), "the chart window becomes active");
  QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
  if (!wait_until([&] { return QApplication::activePopupWidget() == window->ChartMenu; })) {
    check(false, "Alt+C opened no Chart menu");
    return;
  }
  struct Item {
    const char* what;
    Qt::Key key;  // opens its submenu
    int downs;    // from the submenu's first item
    QAction* item;
  };
  const Item reference{"Y Scale > Linear", Qt::Key_Y, 0, window->YLinearItem};
  const Item items[] = {
      {"X Scale > Linear", Qt::Key_X, 0, window->XLinearItem},
      {"Data Series > Rows", Qt::Key_D, 0, window->RowsItem},
      {"Type > Line", Qt::Key_T, 0, window->LineItem},
      {"X Values > Implicit", Qt::Key_V, 2, window->ImplicitItem},
  };
  const auto look = [&](const Item& i) {
    QTest::keyClick(window->ChartMenu, i.key);
    auto* sub = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    wait_until([&] {
      sub = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return sub && sub != window->ChartMenu && sub->isVisible();
    });
    QImage strip;
    if (!sub || sub == window->ChartMenu) {
      check(false, std::string(i.what) + ": its submenu did not open");
      return strip;
    }
    for (int k = 0; k < i.downs; ++k) QTest::keyClick(sub, Qt::Key_Down);
    check(sub->activeAction() == i.item && i.item->isChecked(),
          std::string(i.what) + " is not highlighted and checked");
    strip = indicator(sub, i.item);
    QTest::keyClick(sub, Qt::Key_Escape);
    wait_until([&] { return QApplication::activePopupWidget() == window->ChartMenu; });
    return strip;
  };
  const QImage dot = look(reference);
  for (const Item& i : items) {
    const QImage strip = look(i);
    int differ = 0;
    for (int y = 0; y < std::min(dot.height(), strip.height()); ++y)
      for (int x = 0; x < std::min(dot.width(), strip.width()); ++x) differ += dot.pixel(x, y) != strip.pixel(x, y);
    check(!dot.isNull() && dot.size() == strip.size() && differ <= 2,
          std::string(i.what) + " is drawn unlike the radio item " + reference.what + " (" + std::to_string(differ) +
              " pixels differ)");
  }
  QTest::keyClick(window->ChartMenu, Qt::Key_Escape);
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  APLShell shell(nullptr);
  TAPLShellWindow session;  // never shown: the owner of the chart window
  shell.session_window = &session;
  // No row increases, so every row is a series with implicit x values.
  const std::vector<double> data = {12, 15, 14, 18, 22, 21, 25, 27, 26, 30,  //
                                    8,  9,  12, 11, 10, 14, 13, 16, 18, 17,  //
                                    3,  5,  4,  7,  9,  8,  11, 10, 12, 15};
  const std::vector<std::uint8_t> matrix = float_matrix(3, 10, data);
  if (open_quick_chart(&shell, matrix.data(), nullptr, "C") != 0) {
    std::fprintf(stderr, "the chart was refused\n");
    return 1;
  }
  auto* window = static_cast<TAPLChart*>(shell.GetFirstShellWindow(kind_quick_chart));
  if (!window || !screenshot::show_and_settle(window)) return 1;
  const QImage shot = screenshot::grab_screen(window, argc > 1 ? argv[1] : nullptr);
  MChart* chart = window->chart();
  check(chart->SeriesList.size() == 3, "three series");
  const QPoint lo = on_screen(chart).topLeft();
  for (std::size_t k = 0; k < chart->SeriesList.size(); ++k) {
    const MChartSeries& s = *chart->SeriesList[k];
    int found = 0;
    for (std::size_t i = 0; i < s.YValues.size(); ++i) {
      const QPoint at = lo + QPoint(chart->UserXtoPixels(double(i)), chart->UserYtoPixels(s.YValues[i]));
      found += near(shot, at, 2, like(s.Colour));
    }
    check(found >= 8, "series " + std::to_string(k) + " drawn in its colour where its values lie (" +
                          std::to_string(found) + " of 10)");
  }
  auto dark = [](QRgb p) { return qGray(p) < 110; };
  check(percent(shot, QRect(lo + QPoint(chart->PlotLeft, 2), QSize(chart->PlotWidth(), chart->PlotTop - 4)), dark) > 0,
        "the legend's ink above the plot");
  check(percent(shot, QRect(lo + QPoint(2, chart->PlotTop), QSize(chart->PlotLeft - 6, chart->PlotHeight())), dark) > 0,
        "the y tick labels' ink");
  const QRect menu = on_screen(window->menuBar());
  check(percent(shot, menu, dark) > 0, "the menu bar's captions");
  check(window->windowTitle() == "Chart :C", "the title " + window->windowTitle().toStdString());
  check_radio_items(window);
  window->close();
  return failures == 0 ? 0 : 1;
}

}  // namespace x11_quick_chart_screenshot
