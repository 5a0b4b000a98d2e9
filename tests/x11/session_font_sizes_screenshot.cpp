// The session window on a real X display (run under a virtual one by the
// test script) at every size its Display ▸ Font Size menu offers: lines ending
// in an ASCII letter, a digit, an APL symbol and a mix of both, written as
// output before and after the window is shown, and again after a resize.
// Each line's last glyph is compared, pixel by pixel, with the same glyph
// drawn alone in the font of its character: a glyph cut short at the line's
// end, or placed off its cell, differs. Writes the screenshot of each size
// to FOLDER/session_font_size_N.png (FOLDER the first argument) for a
// person to look at.
#include <QAction>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/settings.h"
#include "host/task.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/session_window.h"
#include "windows/shell.h"

namespace x11_session_font_sizes_screenshot {

using screenshot::check;
using screenshot::failures;

class IdleTask : public zema::APLTask {
 public:
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 0; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { std::abort(); }
};

std::string display_text(const std::u32string& s) {
  std::string out;
  for (char32_t u : s) out += u == U'\n' ? '\n' : static_cast<char>(zema::fontout(zema::convert_from_unicode(u)));
  return out;
}

// Checks the last glyph of every line of `e` on `shot`; `when` names the
// moment in the reports.
void check_line_ends(const QImage& shot, zema::MRichEdit* e, const std::string& when) {
  for (int line = 0; line < e->GetLineCount(); ++line) {
    const int n = e->LineLength(line);
    if (n == 0) continue;
    const int last = e->LineToChar(line) + n - 1;
    zema::SRect32 r;
    e->GetCharRectangle(last, r);
    const QPoint at = e->mapToGlobal(e->PointFromChar(last));
    const QFont font = e->GetTextFont(last);
    const QChar glyph(zema::convert_to_unicode(zema::fontin(static_cast<unsigned char>(e->GetPointerToText()[last]))));
    // The cell and as much again to its right: ink the glyph should have
    // there and the screen lacks is a cut.
    const QRect area(at, QSize(2 * (r.right - r.left) + 4, r.bottom - r.top));
    const std::string what = when + ", line " + std::to_string(line + 1) + " ends in U+" +
                             QString::number(glyph.unicode(), 16).toStdString();
    check(shot.rect().contains(area) && e->rect().contains(e->mapFromGlobal(area.topRight())),
          what + ": the end of the line is on the screen");
    int ink = 0;
    const int differ =
        screenshot::glyph_difference(shot, area, font, QString(glyph), QFontMetrics(font).ascent(), &ink);
    check(ink >= 3, what + ": the glyph has ink");
    check(differ <= 1 + ink / 6, what + ": drawn whole in its cell (" + std::to_string(differ) + " of " +
                                     std::to_string(ink) + " pixels differ)");
  }
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  // Black output on white, so that ink is easy to tell.
  zema::Settings settings;
  std::string error;
  for (const char* line : {"*session_background_color: 0x00ffffff", "*session_apl_output_color: 0x00000000",
                           "*session_user_input_color: 0x00000000"})
    if (settings.set_resource(line, &error) != 0) {
      std::fprintf(stderr, "setting %s refused: %s\n", line, error.c_str());
      return 1;
    }
  zema::set_live_settings(&settings);
  const std::string folder = argc > 1 ? argv[1] : "";

  IdleTask task;
  auto shell = std::make_unique<zema::APLShell>(&task);
  auto* w = new zema::TAPLSessionWin("font sizes", &task);
  shell->AddWindowToShell(w);
  shell->session_window = w;
  w->move(20, 20);
  w->resize(960, 560);

  const std::string before = display_text(U"Hello world\n      +/⍳10\nX ⍴⍵⍺∊←→∆⎕\n");
  const std::string after = display_text(U"Z←A∊B\n⍝ comment ends in w\n");
  for (QAction* item : w->FontSizeItems) {
    if (!item->isVisible()) continue;
    const int points = item->data().toInt();
    const std::string size = std::to_string(points) + " points";
    w->Contents->Clear();
    item->trigger();
    check(w->Contents->GetTextFontPointSize(0) == zema::ScreenNominalToFontsize(points),
          size + ": the font size is set");
    w->AppendSession(before.c_str());
    if (!w->isVisible() && !screenshot::show_and_settle(w)) return 1;
    w->AppendSession(after.c_str());  // new output on the shown window
    w->Contents->HideInsertionPoint();
    w->Contents->repaint();
    const std::string file = folder.empty() ? "" : folder + "/session_font_size_" + std::to_string(points) + ".png";
    check_line_ends(screenshot::grab_screen(w, file.empty() ? nullptr : file.c_str()), w->Contents, size);
    // A resize lays the lines out again and paints them afresh.
    w->resize(900, 540);
    QTest::qWait(200);
    w->Contents->HideInsertionPoint();
    w->Contents->repaint();
    check_line_ends(screenshot::grab_screen(w, nullptr), w->Contents, size + " after a resize");
    w->resize(960, 560);
    QTest::qWait(100);
  }
  shell->CloseAllWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  shell.reset();
  zema::set_live_settings(nullptr);
  if (failures == 0) std::printf("every line's last glyph is drawn whole at every font size\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace x11_session_font_sizes_screenshot
