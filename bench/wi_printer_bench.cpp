// The ⎕WI Printer at volume: 10^4 lines of 80 characters printed to a PDF
// file (best of 5 rounds, ms, the document written and closed):
//  - 10^4 `print` requests, one line ended by a carriage return each,
//    through the task's request on the GUI thread (what
//    bench/wi_printer_bench.sh measures from APL, without the interpreter);
//  - one `print` request of the 10^4 × 80 character matrix;
//  - against the same lines drawn plainly by Qt: drawText on a QPrinter
//    writing a PDF file at the same resolution, a new page when the next
//    line would pass the page's foot.
// Prints one line: "requests MS matrix MS ref MS".
//   build/bench/zema-wi-printer-bench
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/wi_bench.h"
#include "host/charset.h"
#include "host/task.h"
#include "wi/classes.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"
#include "windows/printing.h"

namespace {

using namespace zema::wi_bench;

constexpr int kLines = 10000, kWidth = 80;

// Line i: 80 letters and digits, varying from line to line.
std::string line_text(int i) {
  std::string s(kWidth, ' ');
  for (int k = 0; k < kWidth; ++k) s[std::size_t(k)] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "[(i + k * 7) % 37];
  return s;
}

double printer_lines(BenchTask& task) {
  std::vector<Value> lines;
  for (int i = 0; i < kLines; ++i) {
    Value v = text(line_text(i) + " ");
    v[16 + kWidth] = 13;  // the carriage return ends the line
    lines.push_back(std::move(v));
  }
  const auto t0 = Clock::now();
  if (set(task, "P", "New", text("Printer"))) return -1;
  for (const Value& v : lines)
    if (set(task, "P", "print", v)) return -1;
  if (get(task, "P", "Delete")) return -1;
  return ms_since(t0);
}

double printer_matrix(BenchTask& task) {
  std::string all;
  for (int i = 0; i < kLines; ++i) all += line_text(i);
  Value m = header(11, {kLines, kWidth}, all.size());
  for (std::size_t i = 0; i < all.size(); ++i) m[20 + i] = zema::fontin(static_cast<unsigned char>(all[i]));
  const auto t0 = Clock::now();
  if (set(task, "P", "New", text("Printer"))) return -1;
  if (set(task, "P", "print", m)) return -1;
  if (get(task, "P", "Delete")) return -1;
  return ms_since(t0);
}

double plain_lines(const QString& file) {
  std::vector<QString> lines;
  for (int i = 0; i < kLines; ++i) lines.push_back(QString::fromLatin1(line_text(i)));
  const auto t0 = Clock::now();
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  printer.setResolution(72);
  QPainter p(&printer);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(10);
  p.setFont(font);
  const QFontMetricsF fm(font, &printer);
  const double height = printer.pageLayout().paintRectPixels(72).height();
  double y = 0;
  for (const QString& s : lines) {
    p.drawText(QPointF(0, y + fm.ascent()), s);
    y += std::round(fm.height());
    if (y + std::round(fm.height()) > height) {
      printer.newPage();
      y = 0;
    }
  }
  p.end();
  return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zema::register_qwi_visual_classes();
  QTemporaryDir dir;
  const QString file = dir.filePath("printed.pdf");
  zema::set_print_output_file(file.toStdString());
  BenchTask task;
  const double requests = best_of_5([&] { return printer_lines(task); });
  const double matrix = best_of_5([&] { return printer_matrix(task); });
  const double reference = best_of_5([&] { return plain_lines(file); });
  if (requests < 0 || matrix < 0) {
    std::fprintf(stderr, "zema-wi-printer-bench: a request failed\n");
    return 1;
  }
  std::printf("requests %.1f ref %.1f matrix %.1f ref %.1f\n", requests, reference, matrix, reference);
  return 0;
}
