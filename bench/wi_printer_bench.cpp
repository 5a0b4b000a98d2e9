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

#include "host/charset.h"
#include "host/task.h"
#include "wi/classes.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"
#include "windows/printing.h"

namespace {

using Clock = std::chrono::steady_clock;
using Value = std::vector<std::uint8_t>;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <typename F>
double best_of_5(F f) {
  double best = f();
  for (int i = 0; i < 4; ++i) best = std::min(best, f());
  return best;
}

constexpr int kLines = 10000, kWidth = 80;

// Line i: 80 letters and digits, varying from line to line.
std::string line_text(int i) {
  std::string s(kWidth, ' ');
  for (int k = 0; k < kWidth; ++k) s[std::size_t(k)] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "[(i + k * 7) % 37];
  return s;
}

// ---- values in the workspace layout ----

Value header(std::uint8_t type, const std::vector<std::uint32_t>& shape, std::size_t data) {
  Value v((12 + 4 * shape.size() + data + 3) & ~std::size_t{3}, 0);
  const auto size = static_cast<std::uint32_t>(v.size());
  std::memcpy(&v[4], &size, 4);
  v[8] = type;
  const auto r4 = static_cast<std::uint16_t>(4 * shape.size());
  std::memcpy(&v[10], &r4, 2);
  for (std::size_t i = 0; i < shape.size(); ++i) std::memcpy(&v[12 + 4 * i], &shape[i], 4);
  return v;
}
Value text(const std::string& display) {
  Value v = header(11, {static_cast<std::uint32_t>(display.size())}, display.size());
  for (std::size_t i = 0; i < display.size(); ++i) v[16 + i] = zema::fontin(static_cast<unsigned char>(display[i]));
  return v;
}
// ---- a task with a System object ----

class BenchTask : public zema::APLTask {
 public:
  BenchTask() { system = new zema::QwiSystem(this); }
  ~BenchTask() override {
    system->ClearEventQueue();
    system->DeleteYourself();
    delete system;
  }
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { throw zema::TaskEnded{0}; }
};

std::string internal(const std::string& display) {
  std::string s;
  for (char c : display) s += static_cast<char>(zema::fontin(static_cast<unsigned char>(c)));
  return s;
}

// Writes `property` of top `name` through the task's request: its code.
int set(BenchTask& task, const std::string& name, const std::string& property, const Value& value) {
  const std::string top = internal(name), prop = internal(property), path;
  task.requestValue = value.data();
  task.propertyName = prop.c_str();
  task.objectTop = top.c_str();
  task.objectPath = path.c_str();
  zema::qwi_set_property_request(task);
  return task.guiResult;
}

// Reads `property` (a method without an argument) of top `name`: its code.
int get(BenchTask& task, const std::string& name, const std::string& property) {
  static std::vector<std::uint8_t> area(4096);
  const std::string top = internal(name), prop = internal(property), path;
  task.resultBuffer = area.data();
  task.resultSize = int(area.size());
  task.propertyName = prop.c_str();
  task.objectTop = top.c_str();
  task.objectPath = path.c_str();
  zema::qwi_get_property_request(task);
  return task.guiResult;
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
