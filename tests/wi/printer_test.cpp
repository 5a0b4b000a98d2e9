// The ⎕WI Printer: text printed through `print` and drawing through `draw`
// into PDF files (set_print_output_file), read back with pdftotext -bbox
// (words with their boxes, in points: one printer pixel is one point) and
// pdftoppm (pixels); the printer lock between Printers; the properties.
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <regex>

#include "wi/qwi_printer.h"
#include "wi_fixture.h"
#include "windows/printing.h"
#include "windows/shell_window.h"

namespace zema::wi_test {
namespace printer_test {
namespace {

struct Word {
  int page;
  double x_min, y_min, x_max, y_max;
  std::string text;
};

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// The words of a PDF file and its page count, by pdftotext -bbox.
struct Pdf {
  int pages = 0;
  std::vector<Word> words;
  std::vector<Word> on_page(int page) const {
    std::vector<Word> out;
    for (const Word& w : words)
      if (w.page == page) out.push_back(w);
    return out;
  }
};

Pdf read_pdf(const std::string& path) {
  Pdf pdf;
  const std::string html = command_output("pdftotext -bbox '" + path + "' - 2>/dev/null");
  static const std::regex token(
      R"re(<page |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), token); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (!m[1].matched) {
      ++pdf.pages;
      continue;
    }
    pdf.words.push_back({pdf.pages, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
  }
  return pdf;
}

// A character array of internal codes (control characters as they are).
Value internal_chars(const std::vector<std::uint32_t>& shape, const std::string& internal) {
  std::size_t n = 1;
  for (std::uint32_t d : shape) n *= d;
  Value v = header(11, shape, n);
  for (std::size_t i = 0; i < n; ++i) v[12 + 4 * shape.size() + i] = static_cast<std::uint8_t>(internal[i]);
  return v;
}
Value floats_value(const std::vector<double>& items) {
  Value v = header(9, {static_cast<std::uint32_t>(items.size())}, 8 * items.size());
  std::memcpy(&v[16], items.data(), 8 * items.size());
  return v;
}
// Display text with one internal code put in at `at`.
Value with_code(const std::string& display, std::size_t at, unsigned char code) {
  Value v = text(display);
  v[16 + at] = code;
  return v;
}

class PrinterTest : public ClassesTest {
 protected:
  PrinterTest() {
    pdf_ = dir_.filePath("out.pdf").toStdString();
    set_print_output_file(pdf_);
  }
  ~PrinterTest() override {
    for (const char* name : {"P", "Q"})
      if (object(name)) get(name, "", "delete");
    set_print_output_file("");
    set_run_modal_hook(nullptr);
  }
  std::vector<double> floats(const std::string& top, const char* property) {
    EXPECT_EQ(get(top, "", property), 0) << property;
    return reply().floats();
  }
  Pdf printed() { return read_pdf(pdf_); }

  QTemporaryDir dir_;
  std::string pdf_;
};

TEST_F(PrinterTest, TwoPrintsContinueOnOneLine) {
  ASSERT_EQ(make("P", "", "Printer"), 0);
  EXPECT_EQ(get("P", "", "opened"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  ASSERT_EQ(set("P", "", "print", text("AB")), 0);
  EXPECT_EQ(get("P", "", "opened"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
  ASSERT_EQ(set("P", "", "print", text("CD")), 0);
  ASSERT_EQ(get("P", "", "close"), 0);
  const Pdf pdf = printed();
  ASSERT_EQ(pdf.pages, 1);
  ASSERT_EQ(pdf.words.size(), 1u);
  EXPECT_EQ(pdf.words[0].text, "ABCD");
  EXPECT_FALSE(is_printer_busy());
}

TEST_F(PrinterTest, MatrixRowsStartAtTheSameXAndThePositionStaysAtTheEnd) {
  ASSERT_EQ(make("P", "", "Printer", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(set("P", "", "position", ints({0, 30})), 0);
  ASSERT_EQ(set("P", "", "print",
                internal_chars({2, 3},
                               [] {
                                 std::string s = "ABCDEF";
                                 for (char& c : s) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
                                 return s;
                               }())),
            0);
  const std::vector<double> at = floats("P", "position");
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GT(at[0], 5);   // one line down
  EXPECT_GT(at[1], 35);  // after DEF
  ASSERT_EQ(get("P", "", "close"), 0);
  const Pdf pdf = printed();
  ASSERT_EQ(pdf.words.size(), 2u);
  EXPECT_EQ(pdf.words[0].text, "ABC");
  EXPECT_EQ(pdf.words[1].text, "DEF");
  EXPECT_NEAR(pdf.words[0].x_min, pdf.words[1].x_min, 0.01);
  EXPECT_GT(pdf.words[1].y_min, pdf.words[0].y_max - 1);
}

TEST_F(PrinterTest, AFixedPitchPlacesEveryCharacterAndBlanksOnlyAdvance) {
  ASSERT_EQ(make("P", "", "Printer", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(set("P", "", "margin", ints({50, 0, 40, 0})), 0);
  ASSERT_EQ(set("P", "", "pitch", int_scalar(10)), 0);
  // A font narrow enough to leave space between the characters.
  ASSERT_EQ(set("P", "", "font", nested({text("Arial"), int_scalar(6)})), 0);
  ASSERT_EQ(set("P", "", "print", text("AB D  G")), 0);
  EXPECT_EQ(floats("P", "position"), (std::vector<double>{0, 70}));
  ASSERT_EQ(get("P", "", "close"), 0);
  const Pdf pdf = printed();
  ASSERT_EQ(pdf.words.size(), 4u);
  const double x0 = pdf.words[0].x_min;
  EXPECT_NEAR(x0, 50, 1.5);
  const std::vector<std::pair<std::string, int>> expected = {{"A", 0}, {"B", 1}, {"D", 3}, {"G", 6}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pdf.words[i].text, expected[i].first);
    // Same glyph widths aside, each starts pitch × column after the first.
    EXPECT_NEAR(pdf.words[i].x_min - x0, 10.0 * expected[i].second, 1.0) << expected[i].first;
  }
}

TEST_F(PrinterTest, ALineLongerThanARunPrintsWithoutGaps) {
  // Small enough for 600 characters to fit across the page.
  ASSERT_EQ(
      make("P", "", "Printer", {text("scale"), int_scalar(5), text("font"), nested({text("Arial"), int_scalar(1)})}),
      0);
  std::string line;
  for (int i = 0; i < 600; ++i) line.push_back(static_cast<char>('a' + i % 26));
  ASSERT_EQ(set("P", "", "print", text(line)), 0);
  ASSERT_EQ(get("P", "", "close"), 0);
  const Pdf pdf = printed();
  std::string dump;
  for (const Word& w : pdf.words)
    dump +=
        std::to_string(w.x_min) + " " + std::to_string(w.x_max) + " " + std::to_string(w.y_min) + " " + w.text + "\n";
  ASSERT_EQ(pdf.words.size(), 1u) << dump;
  EXPECT_EQ(pdf.words[0].text, line);
}

TEST_F(PrinterTest, FormFeedAndTheBottomMarginStartNewPages) {
  ASSERT_EQ(make("P", "", "Printer", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(set("P", "", "print", with_code("ONE?TWO", 3, 140)), 0);
  EXPECT_EQ(floats("P", "position")[0], 0);
  EXPECT_EQ(get("P", "", "page"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{2});
  ASSERT_EQ(get("P", "", "close"), 0);
  Pdf pdf = printed();
  ASSERT_EQ(pdf.pages, 2);
  ASSERT_EQ(pdf.on_page(1).size(), 1u);
  EXPECT_EQ(pdf.on_page(1)[0].text, "ONE");
  ASSERT_EQ(pdf.on_page(2).size(), 1u);
  EXPECT_EQ(pdf.on_page(2)[0].text, "TWO");

  // Room for about three lines between the margins: the fourth line goes
  // to the top of a new page.
  const std::vector<double> size = floats("P", "size");
  ASSERT_EQ(set("P", "", "lineheight", int_scalar(20)), 0);
  ASSERT_EQ(set("P", "", "margin", floats_value({0, 0, 100, size[0] - 170})), 0);
  std::string rows;
  for (const char* r : {"L1", "L2", "L3", "L4", "L5"})
    for (const char* c = r; *c; ++c) rows.push_back(static_cast<char>(fontin(static_cast<unsigned char>(*c))));
  ASSERT_EQ(set("P", "", "print", internal_chars({5, 2}, rows)), 0);
  ASSERT_EQ(get("P", "", "close"), 0);
  pdf = printed();
  ASSERT_EQ(pdf.pages, 2);
  const std::vector<Word> first = pdf.on_page(1), second = pdf.on_page(2);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].text, "L4");
  EXPECT_NEAR(second[0].y_min, first[0].y_min, 0.01);
  EXPECT_NEAR(second[1].y_min - second[0].y_min, 20, 0.01);
}

TEST_F(PrinterTest, EjectOnAnIdlePrinterLeavesTheFirstPageBlank) {
  ASSERT_EQ(make("P", "", "Printer"), 0);
  ASSERT_EQ(get("P", "", "eject"), 0);
  EXPECT_TRUE(is_printer_busy());
  ASSERT_EQ(set("P", "", "print", text("SECOND")), 0);
  ASSERT_EQ(get("P", "", "close"), 0);
  const Pdf pdf = printed();
  ASSERT_EQ(pdf.pages, 2);
  EXPECT_TRUE(pdf.on_page(1).empty());
  ASSERT_EQ(pdf.on_page(2).size(), 1u);
  EXPECT_EQ(pdf.on_page(2)[0].text, "SECOND");
}

TEST_F(PrinterTest, DeletingAPrinterWithAnOpenJobPrintsItAndFreesTheLock) {
  ASSERT_EQ(make("P", "", "Printer"), 0);
  ASSERT_EQ(set("P", "", "print", text("KEPT")), 0);
  ASSERT_EQ(get("P", "", "delete"), 0);
  EXPECT_FALSE(is_printer_busy());
  const Pdf pdf = printed();
  ASSERT_EQ(pdf.words.size(), 1u);
  EXPECT_EQ(pdf.words[0].text, "KEPT");
}

TEST_F(PrinterTest, AbortDropsTheJobAndFreesTheLock) {
  ASSERT_EQ(make("P", "", "Printer"), 0);
  ASSERT_EQ(set("P", "", "print", text("DROPPED")), 0);
  ASSERT_EQ(get("P", "", "abort"), 0);
  EXPECT_FALSE(is_printer_busy());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf_)));
  EXPECT_EQ(get("P", "", "opened"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
}

TEST_F(PrinterTest, OneJobAtATimeAndOpenedFollowsTheLock) {
  ASSERT_EQ(make("P", "", "Printer"), 0);
  ASSERT_EQ(make("Q", "", "Printer"), 0);
  ASSERT_EQ(get("P", "", "open"), 0);
  EXPECT_EQ(get("Q", "", "open"), 84);
  EXPECT_EQ(get("P", "", "open"), 84);
  // The other Printer's open flag cannot be forced past the lock, nor can
  // its print, eject or draw start a job.
  EXPECT_EQ(set("Q", "", "opened", int_scalar(1)), 84);
  EXPECT_EQ(set("Q", "", "print", text("NO")), 84);
  EXPECT_EQ(get("Q", "", "eject"), 84);
  EXPECT_EQ(set("Q", "", "draw", nested({text("rect"), int_scalar(0), int_scalar(0), int_scalar(5), int_scalar(5)})),
            84);
  EXPECT_EQ(get("Q", "", "opened"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  // Its close releases nothing it does not hold.
  ASSERT_EQ(get("Q", "", "close"), 0);
  EXPECT_TRUE(is_printer_busy());
  EXPECT_FALSE(lock_printer());  // ⎕HC and window printing are refused too
  ASSERT_EQ(set("P", "", "print", text("FIRST")), 0);
  ASSERT_EQ(set("P", "", "opened", int_scalar(0)), 0);
  EXPECT_FALSE(is_printer_busy());
  EXPECT_EQ(set("Q", "", "opened", int_scalar(1)), 0);
  EXPECT_TRUE(is_printer_busy());
  ASSERT_EQ(get("Q", "", "close"), 0);
  EXPECT_FALSE(is_printer_busy());
  EXPECT_EQ(read_pdf(pdf_).words.size(), 0u);  // the second job printed nothing over the first
}

TEST_F(PrinterTest, PropertiesRefuseBadValuesAndJobTimeChanges) {
  ASSERT_EQ(make("P", "", "Printer", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(get("P", "", "open"), 0);
  EXPECT_EQ(set("P", "", "orientation", int_scalar(1)), 12);
  EXPECT_EQ(set("P", "", "copies", int_scalar(2)), 12);
  ASSERT_EQ(get("P", "", "close"), 0);
  const std::vector<double> portrait = floats("P", "size");
  ASSERT_EQ(set("P", "", "orientation", int_scalar(1)), 0);
  EXPECT_EQ(get("P", "", "orientation"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
  const std::vector<double> landscape = floats("P", "size");
  EXPECT_EQ(landscape, (std::vector<double>{portrait[1], portrait[0]}));

  EXPECT_EQ(set("P", "", "pitch", int_scalar(-2)), 12);
  EXPECT_EQ(floats("P", "pitch"), std::vector<double>{-1});
  ASSERT_EQ(set("P", "", "pitch", int_scalar(12)), 0);
  ASSERT_EQ(set("P", "", "pitch", int_scalar(-1)), 0);
  EXPECT_EQ(floats("P", "pitch"), std::vector<double>{-1});
  EXPECT_EQ(set("P", "", "margin", ints({1, 2, 3})), 20);
  EXPECT_EQ(floats("P", "margin"), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(get("P", "", "printername"), 12);
  EXPECT_EQ(set("P", "", "printername", text("lp")), 12);
  // Units follow the printer's 72 dots per inch: a margin of an inch in
  // scale 6 (millimetres) is 72 pixels.
  ASSERT_EQ(set("P", "", "scale", int_scalar(6)), 0);
  ASSERT_EQ(set("P", "", "margin", floats_value({25.4, 0, 0, 0})), 0);
  ASSERT_EQ(set("P", "", "scale", int_scalar(5)), 0);
  EXPECT_EQ(floats("P", "margin"), (std::vector<double>{72, 0, 0, 0}));
}

TEST_F(PrinterTest, DrawingStartsAtThePapersCornerWhateverTheMargins) {
  ASSERT_EQ(make("P", "", "Printer", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(set("P", "", "margin", ints({100, 100, 100, 100})), 0);
  ASSERT_EQ(set("P", "", "draw", nested({text("rect"), int_scalar(0), int_scalar(0), int_scalar(10), int_scalar(10)})),
            0);
  // The engine, made with the Printer before its `scale` was given, counts
  // in the scale the Printer had then (character cells of 8 × 16 points),
  // and a later `scale` leaves it so.
  ASSERT_EQ(set("P", "", "scale", int_scalar(3)), 0);
  // `clear` is a new page; the rectangle on it is at the corner too.
  ASSERT_EQ(set("P", "", "draw",
                nested({nested({text("clear")}), nested({text("brush"), int_scalar(0)}),
                        nested({text("rect"), int_scalar(20), int_scalar(30), int_scalar(10), int_scalar(10)})})),
            0);
  ASSERT_EQ(get("P", "", "close"), 0);
  const std::string stem = dir_.filePath("page").toStdString();
  command_output("pdftoppm -r 72 -aa no -aaVector no -png '" + pdf_ + "' '" + stem + "' 2>/dev/null");
  const QImage first(QString::fromStdString(stem + "-1.png")), second(QString::fromStdString(stem + "-2.png"));
  auto dark = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; };
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_TRUE(dark(first, 0, 5));
  EXPECT_TRUE(dark(first, 5, 0));
  EXPECT_TRUE(dark(first, 79, 5));
  EXPECT_TRUE(dark(first, 5, 159));
  EXPECT_FALSE(dark(first, 5, 5));
  EXPECT_FALSE(dark(first, 82, 5));
  EXPECT_TRUE(dark(second, 240, 330));
  EXPECT_TRUE(dark(second, 250, 320));
  EXPECT_FALSE(dark(second, 5, 0));
  EXPECT_FALSE(dark(second, 0, 5));
}

// A scale code given to the drawing counts with the printer's dots per inch,
// as the Printer's own scale property does, not with the screen's: one inch
// in points, twips or millimetres lands one printed inch (72 pixels) from
// the paper's corner. Each code draws on a page of its own.
TEST_F(PrinterTest, DrawingScaleCodesCountWithThePrintersResolution) {
  ASSERT_EQ(make("P", "", "Printer", {text("scale"), int_scalar(5)}), 0);
  struct Case {
    int code;
    double inch;
  };
  const Case cases[] = {{3, 72}, {4, 1440}, {6, 25.4}};
  for (const Case& c : cases) {
    const Value inch = float_scalar(c.inch), half = float_scalar(c.inch / 2);
    ASSERT_EQ(set("P", "", "draw",
                  nested({nested({text("scale"), int_scalar(c.code)}),
                          nested({text("rect"), inch, inch, half, half}), nested({text("clear")})})),
              0)
        << c.code;
  }
  ASSERT_EQ(get("P", "", "close"), 0);
  const std::string stem = dir_.filePath("page").toStdString();
  command_output("pdftoppm -r 72 -aa no -aaVector no -png '" + pdf_ + "' '" + stem + "' 2>/dev/null");
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(cases[page - 1].code);
    const QImage image(QString::fromStdString(stem + "-" + std::to_string(page) + ".png"));
    ASSERT_FALSE(image.isNull());
    auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    EXPECT_TRUE(dark(72, 90)) << "the left edge one printed inch in";
    EXPECT_TRUE(dark(90, 72)) << "the top edge one printed inch down";
    EXPECT_FALSE(dark(96, 120)) << "an edge where the screen's inch would put it";
  }
}

// The drawing's font and text colour are the printing font and colour: a
// font drawn with is read back and printed, the font and colour written are
// drawn with, and the drawing's defaults are the printing defaults.
TEST_F(PrinterTest, TheDrawingsFontAndColourAreThePrintingOnes) {
  ASSERT_EQ(make("P", "", "Printer", {text("scale"), int_scalar(5)}), 0);
  // The drawing counts in pixels by a scale of its own: the Printer's scale
  // was given after its engine was made.
  ASSERT_EQ(set("P", "", "draw", nested({text("scale"), int_scalar(5)})), 0);
  ASSERT_EQ(set("P", "", "draw", nested({text("font"), text("Courier"), int_scalar(20)})), 0);
  ASSERT_EQ(get("P", "", "font"), 0);
  EXPECT_EQ(reply().item(0).text(), "Courier");
  EXPECT_EQ(reply().item(1).ints(), std::vector<std::int32_t>{20});
  ASSERT_EQ(set("P", "", "print", text("MONO")), 0);
  ASSERT_EQ(set("P", "", "color", int_scalar(255)), 0);
  ASSERT_EQ(set("P", "", "font", nested({text("Arial"), int_scalar(30)})), 0);
  ASSERT_EQ(set("P", "", "draw", nested({text("text"), text("RED"), int_scalar(100), int_scalar(0)})), 0);
  ASSERT_EQ(set("P", "", "draw", text("default")), 0);
  ASSERT_EQ(get("P", "", "font"), 0);
  EXPECT_EQ(reply().item(0).text(), "Arial");
  EXPECT_EQ(reply().item(1).ints(), std::vector<std::int32_t>{10});
  ASSERT_EQ(set("P", "", "position", ints({200, 0})), 0);
  ASSERT_EQ(set("P", "", "print", text("PLAIN")), 0);
  ASSERT_EQ(get("P", "", "close"), 0);

  const Pdf pdf = printed();
  ASSERT_EQ(pdf.words.size(), 3u);
  const Word &mono = pdf.words[0], &red = pdf.words[1], &plain = pdf.words[2];
  EXPECT_EQ(mono.text, "MONO");
  EXPECT_NEAR(mono.x_max - mono.x_min, 4 * 12.0, 1.0);  // Courier of 20: 12 a character
  EXPECT_EQ(red.text, "RED");
  EXPECT_EQ(plain.text, "PLAIN");
  EXPECT_GT(red.y_max - red.y_min, 2.5 * (plain.y_max - plain.y_min));
  const std::string stem = dir_.filePath("fonts").toStdString();
  command_output("pdftoppm -r 72 -aa no -png '" + pdf_ + "' '" + stem + "' 2>/dev/null");
  const QImage page(QString::fromStdString(stem + "-1.png"));
  ASSERT_FALSE(page.isNull());
  // The inked pixels of a word's box, by colour.
  auto inked = [&page](const Word& w, bool want_red) {
    int n = 0;
    for (int y = int(w.y_min); y < int(w.y_max); ++y)
      for (int x = int(w.x_min); x < int(w.x_max); ++x) {
        const QColor c = page.pixelColor(x, y);
        const bool dark_green_blue = c.green() < 80 && c.blue() < 80;
        if (dark_green_blue && (want_red ? c.red() > 200 : c.red() < 80)) ++n;
      }
    return n;
  };
  EXPECT_GT(inked(red, true), 20);
  EXPECT_EQ(inked(red, false), 0);
  EXPECT_GT(inked(plain, false), 10);
  EXPECT_EQ(inked(plain, true), 0);
}

TEST_F(PrinterTest, TheCopiesDialogStartsAtTheCopiesAndKeepsWhatIsChosen) {
  ASSERT_EQ(make("P", "", "Printer", {text("copies"), int_scalar(3)}), 0);
  int seen = 0;
  set_run_modal_hook([&seen](QDialog* d) {
    auto* spin = d->findChild<QSpinBox*>();
    if (!spin) return 0;
    seen = spin->value();
    spin->setValue(5);
    return 1;
  });
  ASSERT_EQ(get("P", "", "job"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(get("P", "", "copies"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{5});
  set_run_modal_hook([](QDialog*) { return 2; });
  ASSERT_EQ(get("P", "", "job"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  EXPECT_EQ(get("P", "", "copies"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{5});
}

// With nowhere to print (no printer, no file), a job cannot start: FILE
// I/O ERROR, and the printer stays free.
TEST_F(PrinterTest, APrinterThatCannotBeOpenedStartsNoJob) {
  set_print_output_file("");
  if (!QPrinterInfo::availablePrinterNames().isEmpty() || !the_printer().outputFileName().isEmpty())
    GTEST_SKIP() << "this machine has somewhere to print";
  ASSERT_EQ(make("P", "", "Printer"), 0);
  EXPECT_EQ(get("P", "", "open"), 68);
  EXPECT_EQ(set("P", "", "print", text("X")), 68);
  EXPECT_FALSE(is_printer_busy());
  EXPECT_EQ(get("P", "", "opened"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  // Given somewhere to print, the same Printer prints.
  set_print_output_file(pdf_);
  ASSERT_EQ(set("P", "", "print", text("LATER")), 0);
  ASSERT_EQ(get("P", "", "close"), 0);
  ASSERT_EQ(printed().words.size(), 1u);
  EXPECT_EQ(printed().words[0].text, "LATER");
}

// Margins and pitches far beyond the page print nothing visible and break
// nothing.
TEST_F(PrinterTest, HugeMarginsAndPitchesAreHarmless) {
  ASSERT_EQ(make("P", "", "Printer", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(set("P", "", "margin", floats_value({2e9, -2e9, 1e300, -1e300})), 0);
  ASSERT_EQ(set("P", "", "pitch", float_scalar(1e12)), 0);
  ASSERT_EQ(set("P", "", "print", text("ABC")), 0);
  ASSERT_EQ(set("P", "", "margin", floats_value({0, 0, -2147483648.0, 0})), 0);
  ASSERT_EQ(set("P", "", "print", text("GHI")), 0);
  ASSERT_EQ(set("P", "", "margin", floats_value({0, 0, 0, 0})), 0);
  ASSERT_EQ(set("P", "", "pitch", int_scalar(-1)), 0);
  ASSERT_EQ(set("P", "", "position", floats_value({0, 2147483647.0})), 0);
  ASSERT_EQ(set("P", "", "print", text("DEF")), 0);
  ASSERT_EQ(get("P", "", "close"), 0);
  EXPECT_FALSE(is_printer_busy());
}

TEST_F(PrinterTest, SetupShowsTheStoredOrientationAndKeepsWhatIsAccepted) {
  ASSERT_EQ(make("P", "", "Printer", {text("orientation"), int_scalar(1)}), 0);
  bool landscape_shown = false;
  set_run_modal_hook([&landscape_shown](QDialog*) {
    landscape_shown = the_printer().pageLayout().orientation() == QPageLayout::Landscape;
    the_printer().setPageOrientation(QPageLayout::Portrait);  // the choice made in the dialog
    return int(QDialog::Accepted);
  });
  ASSERT_EQ(get("P", "", "setup"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
  EXPECT_TRUE(landscape_shown);
  EXPECT_EQ(get("P", "", "orientation"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  // Written with an argument the answer is the saved result; 2 is refused.
  EXPECT_EQ(set("P", "", "setup", int_scalar(2)), 12);
  set_run_modal_hook([](QDialog*) { return int(QDialog::Rejected); });
  ASSERT_EQ(set("P", "", "setup", int_scalar(1)), 0);
  ASSERT_EQ(get("", "", nullptr), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  the_printer().setPageOrientation(QPageLayout::Portrait);
}

}  // namespace
}  // namespace printer_test
}  // namespace zema::wi_test
