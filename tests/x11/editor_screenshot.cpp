// The editor window on a real X display (a virtual one under the test
// script), opened on a character matrix of APL text that a task answers,
// photographed from the screen and checked by its pixels: the gutter shows
// its numbers on light grey beside the text, every character of the first
// line has ink, the APL symbols are drawn (not empty boxes) and differ from
// each other, and the status strip reads "Variable". Then at every size of
// the Font Size menu, each glyph of a line mixing ASCII and APL and of the
// gutter's numbers is drawn whole in its own cell. Writes the screenshot to
// the file named by its first argument, and one per size to
// FOLDER/editor_font_size_N.png (FOLDER the second), for a person to look
// at.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/task.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/edit_window.h"
#include "windows/shell.h"

namespace x11_editor_screenshot {

using screenshot::check;
using screenshot::failures;

std::string display_text(const std::u32string& s) {
  std::string out;
  for (char32_t u : s) out += u == U'\r' ? '\r' : static_cast<char>(zema::fontout(zema::convert_from_unicode(u)));
  return out;
}

// A task that waits for input and answers one character matrix.
class MatrixTask : public zema::APLTask {
 public:
  std::string text;
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { std::abort(); }
  bool IsAwaitingInput() const override { return true; }
  std::string GetWSName() override { return "SHOTS"; }

 protected:
  int DoGetObject(const std::string&, bool, std::string* out, int*, int*) override {
    *out = text;
    return zema::kObjectVariable;
  }
};

int ink(const QImage& shot, QRect r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += qGray(shot.pixel(x, y)) < 110;
  return n;
}

std::vector<bool> cell(const QImage& shot, QRect r) {
  std::vector<bool> v;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) v.push_back(qGray(shot.pixel(x, y)) < 128);
  return v;
}

// Each of the `count` glyphs of `e` from `start` compared with the same
// glyph drawn alone at the start of its cell (screenshot_checks.h); every
// cell starts at or right of the screen column `left`.
void check_glyphs(const QImage& shot, zema::MRichEdit* e, int start, int count, int left, const std::string& what,
                  const QColor& background = Qt::white) {
  for (int i = start; i < start + count; ++i) {
    zema::SRect32 r;
    e->GetCharRectangle(i, r);
    const QRect c(e->mapToGlobal(e->PointFromChar(i)), QSize(r.right - r.left, r.bottom - r.top));
    const QChar glyph(zema::convert_to_unicode(zema::fontin(static_cast<unsigned char>(e->GetPointerToText()[i]))));
    const std::string name = what + ", U+" + QString::number(glyph.unicode(), 16).toStdString();
    check(c.left() >= left && shot.rect().contains(c), name + ": its cell on the screen, clear of the edge");
    const QFont font = e->GetTextFont(i);
    int ink = 0;
    const int differ = screenshot::glyph_difference(shot, c, font, QString(glyph), QFontMetrics(font).ascent(), &ink,
                                                    background);
    check(differ <= 1 + ink / 6, name + ": drawn whole in its own cell (" + std::to_string(differ) + " of " +
                                     std::to_string(ink) + " pixels differ)");
  }
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  MatrixTask task;
  const std::u32string first = U"⍴⍳⍋∇⎕←";
  const std::u32string mixed = U"X ⍴⍵⍺∊←→∆⎕";
  task.text = display_text(U"SHAPES\r" + first + U"\r" + mixed + U"\r(+/⍵)÷≢⍵");
  zema::APLShell shell(&task);
  auto* w = new zema::TAPLEditWin;
  w->Contents->SetFontSize(zema::ScreenNominalToFontsize(24));
  if (w->OpenEditWindow("SHAPES", 0, &shell) != 0) return 1;
  w->move(40, 40);
  w->resize(640, 300);
  if (!screenshot::show_and_settle(w)) return 1;
  w->Contents->HideInsertionPoint();
  w->Contents->repaint();
  w->LineNums->repaint();

  const QImage shot = screenshot::grab_screen(w, argc > 1 ? argv[1] : nullptr);

  // The gutter: light grey, with the three numbers in ink.
  const QRect gutter(w->LineNums->mapToGlobal(QPoint(0, 0)), w->LineNums->size());
  check(shot.rect().contains(gutter), "the gutter on the screen");
  const QRgb grey = shot.pixel(gutter.right() - 2, gutter.bottom() - 2);
  check(qRed(grey) == 0xCE && qGreen(grey) == 0xCE && qBlue(grey) == 0xCE, "the gutter is light grey");
  for (int line = 0; line < 3; ++line) {
    const int top = w->LineNums->PointFromChar(w->LineNums->LineToChar(line)).y();
    const QRect row(gutter.left(), gutter.top() + top, gutter.width(), w->LineNums->GetLineHeight(line));
    check(ink(shot, row) >= 10, "gutter number " + std::to_string(line + 1) + " has ink");
  }
  check(w->LineNums->GetTextCopy() == "1:\r2:\r3:", "the gutter numbers the three lines");

  // The first line: each APL symbol in ink, none an empty box, all unlike.
  std::vector<std::vector<bool>> cells;
  for (int i = 0; i < static_cast<int>(first.size()); ++i) {
    zema::SRect32 r;
    w->Contents->GetCharRectangle(i, r);
    const QRect c(w->Contents->mapToGlobal(w->Contents->PointFromChar(i)), QSize(r.right - r.left, r.bottom - r.top));
    check(shot.rect().contains(c) && c.left() > gutter.right(), "symbol " + std::to_string(i) + " right of the gutter");
    if (!shot.rect().contains(c)) return 1;
    check(ink(shot, c) >= 8, "symbol " + std::to_string(i) + " has ink");
    cells.push_back(cell(shot, c));
  }
  for (std::size_t i = 0; i < cells.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      int d = 0;
      for (std::size_t k = 0; k < cells[i].size() && k < cells[j].size(); ++k) d += cells[i][k] != cells[j][k];
      check(d >= 6, "symbol " + std::to_string(i) + " differs from symbol " + std::to_string(j));
    }
  check(w->StatusHdr->text() == "Variable", "the status strip reads Variable");

  // At every size of the Font Size menu: each glyph of the line that mixes
  // ASCII and APL, and of the gutter's numbers, drawn whole in its own cell
  // (not cut, not crowded by or overlapping a neighbour), the gutter's
  // numbers inside the gutter.
  const std::string folder = argc > 2 ? argv[2] : "";
  for (QAction* size : w->FontSizeItems) {
    if (!size->isVisible()) continue;
    const int points = size->data().toInt();
    size->trigger();
    QTest::qWait(100);
    w->Contents->HideInsertionPoint();
    w->Contents->repaint();
    w->LineNums->repaint();
    const std::string file = folder.empty() ? "" : folder + "/editor_font_size_" + std::to_string(points) + ".png";
    const QImage at_size = screenshot::grab_screen(w, file.empty() ? nullptr : file.c_str());
    const QRect gutter_now(w->LineNums->mapToGlobal(QPoint(0, 0)), w->LineNums->size());
    check_glyphs(at_size, w->Contents, w->Contents->LineToChar(1), static_cast<int>(mixed.size()), gutter_now.right() + 1,
                 std::to_string(points) + " points, mixed line");
    for (int line = 0; line < 3; ++line)
      check_glyphs(at_size, w->LineNums, w->LineNums->LineToChar(line), w->LineNums->LineLength(line),
                   gutter_now.left() + 1, std::to_string(points) + " points, gutter line " + std::to_string(line + 1),
                   QColor(0xCE, 0xCE, 0xCE));
  }
  const QRect status(w->StatusHdr->mapToGlobal(QPoint(0, 0)), w->StatusHdr->size());
  check(ink(shot, status) >= 10, "the status text has ink");
  w->SetModifiedState(false);
  shell.CloseAllWindows();
  if (failures == 0) std::printf("the screenshot shows the editor\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace x11_editor_screenshot
