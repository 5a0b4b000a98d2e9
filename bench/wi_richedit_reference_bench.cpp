// The plain C++ side of bench/wi_richedit_bench.sh: the same text control
// work as its APL lines, done directly on the GUI thread (offscreen, best
// of 3 rounds, ms):
//  - the whole text of a shown control set to 10^6 characters (lines of 60
//    ended by a carriage return), then painted;
//  - 10^4 CharToLineNum calls on that text.
// Prints one line: "settext MS chartoline MS".
//   build/bench/zema-wi-richedit-reference-bench
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/rich_edit.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  std::string text(1000000, 'a');
  for (std::size_t i = 60; i < text.size(); i += 61) text[i] = '\r';
  double best_set = 1e9, best_lines = 1e9;
  long sink = 0;
  for (int round = 0; round < 3; ++round) {
    zema::MRichEdit e;
    e.resize(400, 300);
    e.show();
    app.processEvents();
    auto t0 = std::chrono::steady_clock::now();
    e.SetTextBuf(text.c_str());
    app.processEvents();
    best_set = std::min(best_set, ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000; ++i) sink += e.CharToLineNum(i * 97);
    best_lines = std::min(best_lines, ms_since(t0));
  }
  std::printf("settext %.2f chartoline %.2f\n", best_set, best_lines + (sink < 0 ? 1 : 0));
  return 0;
}
