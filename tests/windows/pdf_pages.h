// What a printed PDF file shows: its text as pdftotext reads it, and the
// pixels of its first page as pdftoppm draws it (poppler-utils).
#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <string>

#include "task_thread.h"

namespace zema::testing_support {

// The text of a PDF file, laid out as on the page; pages separated by form
// feeds ("" when the file cannot be read).
inline std::string PdfText(const QString& path) {
  return CommandOutput("pdftotext -layout '" + path.toStdString() + "' - 2>/dev/null");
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
