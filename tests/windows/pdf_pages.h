// What a printed PDF file shows: its text as pdftotext reads it, and the
// pixels of its first page as pdftoppm draws it (poppler-utils).
#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "task_thread.h"

namespace zema::testing_support {

// The text of a PDF file, laid out as on the page; pages separated by form
// feeds ("" when the file cannot be read).
inline std::string PdfText(const QString& path) {
  return CommandOutput("pdftotext -layout '" + path.toStdString() + "' - 2>/dev/null");
}

// A word of a PDF file's text and its box on the page, in points from the
// page's top-left corner.
struct PdfWord {
  std::string text;  // UTF-8
  double x_min, y_min, x_max, y_max;
};

// The words of a PDF file as pdftotext finds them, in its reading order
// (none when the file cannot be read): of every page, or of page `page`
// (from 1) alone.
inline std::vector<PdfWord> PdfWords(const QString& path, int page = 0) {
  const std::string pages = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  const std::string html =
      CommandOutput("pdftotext -bbox" + pages + " '" + path.toStdString() + "' - 2>/dev/null");
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<PdfWord> words;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    std::string text = m[5];
    // The few entities pdftotext writes.
    for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&apos;", "'"}, {"&quot;", "\""},
                                    {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), c);
    words.push_back({text, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return words;
}

// The words of a PDF file in lines: words whose vertical middles lie within
// half a word's height of each other share a line; lines from the top, each
// line's words from the left. (Characters drawn one by one in wide cells,
// or struck over each other, come out as words of their own or merged in
// any order; their boxes are what counts.) Of every page, whose lines at the
// same height then merge, or of page `page` (from 1) alone.
inline std::vector<std::vector<PdfWord>> PdfLines(const QString& path, int page = 0) {
  std::vector<PdfWord> words = PdfWords(path, page);
  auto middle = [](const PdfWord& w) { return (w.y_min + w.y_max) / 2; };
  std::sort(words.begin(), words.end(), [&](const PdfWord& a, const PdfWord& b) { return middle(a) < middle(b); });
  std::vector<std::vector<PdfWord>> lines;
  for (const PdfWord& w : words) {
    if (lines.empty() || middle(w) - middle(lines.back().front()) > (w.y_max - w.y_min) / 2) lines.emplace_back();
    lines.back().push_back(w);
  }
  for (auto& line : lines)
    std::sort(line.begin(), line.end(), [](const PdfWord& a, const PdfWord& b) { return a.x_min < b.x_min; });
  return lines;
}

// The first page of a PDF file drawn at 100 dots per inch (a null image when
// it cannot be drawn).
inline QImage PdfFirstPage(const QString& path) {
  QTemporaryDir dir;
  if (!dir.isValid()) return {};
  const QString stem = dir.filePath(QStringLiteral("page"));
  CommandOutput("pdftoppm -r 100 -f 1 -l 1 -singlefile -png '" + path.toStdString() + "' '" + stem.toStdString() +
                "' 2>/dev/null");
  return QImage(stem + QStringLiteral(".png"));
}

// The pixels of `page` in a strong red (red high, green and blue low): ink
// of red text; black text, its anti-aliased edges included, has none.
inline int RedPixels(const QImage& page) {
  int n = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c.red() > 160 && c.green() < 110 && c.blue() < 110) ++n;
    }
  return n;
}

// The pixels of `page` darker than mid-grey: ink of any colour.
inline int InkPixels(const QImage& page) {
  int n = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 128) ++n;
  return n;
}

}  // namespace zema::testing_support
