// The floor under the program's start-up: what Qt alone takes to start,
// make a main window with a menu bar and a text widget in the session's
// monospaced face, measure that face's 256 widths, and write a line. The
// start-up bench times it beside the packages, the same way.
#include <QApplication>
#include <QFontMetricsF>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.menuBar()->addMenu(QStringLiteral("&File"));
  auto* text = new QPlainTextEdit(&window);
  QFont face(QStringLiteral("DejaVu Sans Mono"), 10);
  text->setFont(face);
  window.setCentralWidget(text);
  const QFontMetricsF metrics(face);
  qreal sum = 0;
  for (char16_t c = 32; c < 288; ++c) sum += metrics.horizontalAdvance(QChar(c));
  std::printf("HELLO\n");
  std::fflush(stdout);
  return sum > 0 ? 0 : 1;
}
