// The array editor on a real X display (a virtual one under the test
// script), opened on a 3 × 4 nested matrix of numbers, texts (APL symbols
// among them) and a nested item that a task answers, photographed from the
// screen and checked by its pixels: numeric cells white, character cells
// pale yellow, the nested item pale lavender, the headers of the current
// row and column blue and the others black, every cell text and the
// labels in ink inside the window, the APL symbols of a text drawn whole.
// Writes the screenshot to the file named by its first argument. Then a
// character matrix and a character array of rank 3 that ⎕EDIT asks for
// (the task handing the matrix's text with the request), opened as text:
// the type, rank and shape labels in blue above the text, the axis tabs
// between them, and the caret's index in the status strip, which follows
// the arrow keys and the tabs (screenshots to the files named by the
// second and third arguments).
#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QTabBar>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/task.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/edit_window.h"
#include "windows/editors/array_edit_window.h"
#include "windows/shell.h"

namespace x11_array_editor_screenshot {

using screenshot::check;
using screenshot::failures;

// A task that waits for input and holds one variable, NM.
class ValueTask : public zema::APLTask {
 public:
  std::vector<std::uint8_t> value;
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { std::abort(); }
  bool IsAwaitingInput() const override { return true; }
  std::string GetWSName() override { return "SHOTS"; }
  int GetQuadIO() override { return 1; }
  zema::SymbolEntry FindSymbol(const std::string&) override { return 1; }
  int GetSymbolType(zema::SymbolEntry) override { return 3; }
  bool CanEditSymbol(zema::SymbolEntry) override { return true; }
  zema::WsObject GetSymbolWSEntry(zema::SymbolEntry e) override { return e; }
  const std::uint8_t* ValueData(zema::WsObject v) override { return v == 1 ? value.data() : nullptr; }
};

std::vector<std::uint8_t> text_item(const std::u32string& s) {
  std::string internal;
  for (char32_t u : s) internal.push_back(static_cast<char>(zema::convert_from_unicode(u)));
  return zema::make_char_vector(internal);
}

// A nested matrix of `rows` × `cols` holding `items` in row order.
std::vector<std::uint8_t> matrix(std::uint32_t rows, std::uint32_t cols, const std::vector<std::vector<std::uint8_t>>& items) {
  std::size_t bytes = 4 * items.size();
  for (const auto& i : items) bytes += i.size();
  const std::uint32_t shape[2] = {rows, cols};
  std::vector<std::uint8_t> v = zema::make_array_block(zema::kArrayNested, 2, shape, bytes);
  std::size_t at = 20 + 4 * items.size();
  for (std::size_t k = 0; k < items.size(); ++k) {
    std::memcpy(v.data() + at, items[k].data(), items[k].size());
    const auto off = static_cast<std::uint32_t>(at);
    std::memcpy(v.data() + 20 + 4 * k, &off, 4);
    at += items[k].size();
  }
  return v;
}

bool blue(QRgb p) { return qBlue(p) > 180 && qRed(p) < 90 && qGreen(p) < 90; }
bool dark(QRgb p) { return qGray(p) < 110; }

// The pixels of `r` in `shot` for which `test` holds.
template <class Test>
int count(const QImage& shot, const QRect& r, Test test) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += test(shot.pixel(x, y));
  return n;
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  ValueTask task;
  using zema::make_float_scalar;
  using zema::make_integer_scalar;
  std::vector<std::uint8_t> inner = matrix(1, 2, {make_integer_scalar(1), text_item(U"ab")});
  task.value = matrix(3, 4,
                      {make_integer_scalar(12), text_item(U"Total"), make_float_scalar(3.25), inner,
                       text_item(U"⍴⍳⍋∇"), make_integer_scalar(-7), text_item(U"x←⍵"), make_integer_scalar(0),
                       make_float_scalar(1e10), zema::make_char_scalar(static_cast<std::uint8_t>(zema::convert_from_unicode(U'⍺'))),
                       make_integer_scalar(42), text_item(U"end")});
  zema::APLShell shell(&task);
  auto* w = new zema::TAPLGeneralEditWin;
  if (w->OpenEditWindow("NM", 1, &shell) != 0) return 1;
  w->move(40, 40);
  w->resize(720, 360);
  if (!screenshot::show_and_settle(w)) return 1;
  // The current cell [2;3] (the text x←⍵): its row's and column's headers blue.
  w->SelectCell(6);
  w->grid->viewport()->repaint();
  const QImage shot = screenshot::grab_screen(w, argc > 1 ? argv[1] : nullptr);

  zema::MArrayGrid* g = w->grid;
  auto cell = [&](int col, int row) { return QRect(g->viewport()->mapToGlobal(g->CellRect(col, row).topLeft()),
                                                  g->CellRect(col, row).size()); };
  const QRect window = screenshot::on_screen(w);
  for (int row = 0; row <= 3; ++row)
    for (int col = 0; col <= 4; ++col)
      check(window.contains(cell(col, row)), "cell " + std::to_string(col) + "," + std::to_string(row) + " inside the window");
  // The kinds of cells by their background, sampled at a corner away from
  // the text.
  auto background = [&](int col, int row) {
    const QRect c = cell(col, row);
    return shot.pixel(c.right() - 2, c.bottom() - 2) & 0xFFFFFF;
  };
  check(background(1, 1) == 0xFFFFFFu, "a number on white");
  check(background(3, 1) == 0xFFFFFFu, "a float on white");
  check(background(2, 1) == 0xFFFFE0u, "a text on pale yellow");
  check(background(2, 3) == 0xFFFFE0u, "a character on pale yellow");
  check(background(4, 1) == 0xF0F0FFu, "a nested item on pale lavender");
  // Every data cell but the current one has ink.
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 4; ++col)
      check(count(shot, cell(col, row), dark) >= 4 || (row == 2 && col == 3),
            "cell " + std::to_string(col) + "," + std::to_string(row) + " has ink");
  // The APL symbols of the text ⍴⍳⍋∇: four distinct shapes, none an empty box.
  const QRect symbols = cell(1, 2);
  check(count(shot, symbols, dark) >= 40, "the APL text has ink");
  {
    const QFont font = g->font();
    const QString apl = QString::fromUtf8("⍴⍳⍋∇");
    const QRect area(symbols.topLeft() + QPoint(2, 2), QSize(QFontMetrics(font).horizontalAdvance(apl) + 2,
                                                             QFontMetrics(font).height()));
    int ink = 0;
    const int differ =
        screenshot::glyph_difference(shot, area, font, apl, QFontMetrics(font).ascent(), &ink, QColor(0xFF, 0xFF, 0xE0));
    check(ink > 20 && differ <= 1 + ink / 6,
          "the APL symbols drawn whole (" + std::to_string(differ) + " of " + std::to_string(ink) + " pixels differ)");
  }
  // Blue headers: row 2 and column 3; the others black.
  check(count(shot, cell(0, 2), blue) >= 4, "the current row's header is blue");
  check(count(shot, cell(3, 0), blue) >= 4, "the current column's header is blue");
  check(count(shot, cell(0, 1), blue) == 0 && count(shot, cell(0, 1), dark) >= 4,
        "another row's header is black");
  check(count(shot, cell(2, 0), blue) == 0 && count(shot, cell(2, 0), dark) >= 4,
        "another column's header is black");
  // The labels above: the type in blue, inside the window.
  const QRect type = screenshot::on_screen(w->TextType);
  check(window.contains(type) && count(shot, type, blue) >= 10, "the type reads in blue");
  check(w->TextType->text() == "Nested/Mixed" && w->TextShape->text() == "3x4", "the type and shape");
  check(w->StatusHdr->text() == "[2;3]", "the status line names the current cell");
  check(window.contains(screenshot::on_screen(w->GroupBoxElement)), "the element box inside the window");
  w->close();

  // ⎕EDIT of character arrays: a 3 × 6 matrix, whose text the request
  // brings, and a 2 × 3 × 6 array, which has none; the arrow keys (and for
  // the second a click on its axis tab) move the caret.
  zema::install_array_editor();
  const std::string letters = "alpha beta  gamma delta epsilonzeta  ";
  const struct Text {
    const char* name;
    std::vector<std::uint32_t> shape;
    bool given;
    const char* rank;
    const char* extent;
    const char* status;
    const char* shot;
  } texts[] = {
      {"CM", {3, 6}, true, "2 (Matrix)", "3x6", "[3;1]", argc > 2 ? argv[2] : nullptr},
      {"C3", {2, 3, 6}, false, "3", "2x3x6", "[2;3;1]", argc > 3 ? argv[3] : nullptr},
  };
  for (const Text& x : texts) {
    std::size_t n = 1;
    for (std::uint32_t a : x.shape) n *= a;
    std::vector<std::uint8_t> chars =
        zema::make_array_block(zema::kArrayChar, int(x.shape.size()), x.shape.data(), n);
    for (std::size_t i = 0; i < n; ++i)
      chars[20 + 4 * (x.shape.size() - 2) + i] =
          static_cast<std::uint8_t>(zema::convert_from_unicode(letters[i % letters.size()]));
    task.value = chars;
    zema::ObjectText given;
    given.kind = x.given ? zema::kObjectVariable : -1;
    if (x.given) given.text = std::string(x.name) + "\ralpha \rbeta  \rgamma ";
    int code = -1;
    auto* t = dynamic_cast<zema::TAPLGeneralEditWin*>(zema::open_editor(&shell, x.name, 1, &code, &given, true));
    const std::string what = x.name;
    check(t != nullptr && code == 0, what + " opens in the array editor");
    if (!t) return 1;
    t->move(40, 40);
    t->resize(620, 320);
    if (!screenshot::show_and_settle(t)) return 1;
    t->activateWindow();
    QApplication::setActiveWindow(t);
    check(QTest::qWaitForWindowActive(t), what + ": the editor becomes active");
    if (!t->axis_tabs.empty()) {
      QTabBar* tabs = t->axis_tabs[0];
      QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    }
    t->Contents->setFocus();
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Home}) QTest::keyClick(t->Contents, k);
    QTest::qWait(100);
    const QImage text_shot = screenshot::grab_screen(t, x.shot);
    const QRect text_window = screenshot::on_screen(t);
    check(t->TextMode(), what + " shows as text");
    check(t->TextType->text() == "Character" && t->TextRank->text() == x.rank && t->TextShape->text() == x.extent,
          what + ": the labels read " + t->TextType->text().toStdString() + ", " + t->TextRank->text().toStdString() +
              " and " + t->TextShape->text().toStdString());
    for (QLabel* value : {t->TextType, t->TextRank, t->TextShape}) {
      const QRect r = screenshot::on_screen(value);
      check(value->isVisible() && text_window.contains(r) && count(text_shot, r, blue) >= 10,
            what + ": the label " + value->text().toStdString() + " reads in blue inside the window");
    }
    for (QLabel* label : {t->LabelType, t->LabelRank, t->LabelShape}) {
      const QRect r = screenshot::on_screen(label);
      check(label->isVisible() && text_window.contains(r) && count(text_shot, r, dark) >= 10,
            what + ": the label " + label->text().toStdString() + " shows inside the window");
    }
    // The labels head the text, the axis tabs between them.
    const QRect body = screenshot::on_screen(t->Contents);
    check(screenshot::on_screen(t->TextType).bottom() < body.top(), what + ": the labels stand above the text");
    for (QTabBar* tabs : t->axis_tabs) {
      const QRect r = screenshot::on_screen(tabs);
      check(tabs->isVisible() && r.top() > screenshot::on_screen(t->TextType).bottom() && r.bottom() <= body.top(),
            what + ": the axis tabs stand between the labels and the text");
    }
    check(count(text_shot, body, dark) >= 30, what + ": the text has ink");
    check(t->StatusHdr->text() == x.status,
          what + ": the status strip reads " + t->StatusHdr->text().toStdString() + ", not the caret's " + x.status);
    const QRect r = screenshot::on_screen(t->StatusHdr);
    check(text_window.contains(r) && count(text_shot, r, dark) >= 10, what + ": the caret's index shows");
    t->close();
  }
  if (failures == 0) std::printf("the screenshot shows the array editor\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace x11_array_editor_screenshot
