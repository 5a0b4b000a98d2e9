/*
 * Converts between ⎕WI array values and widget contents: integer or boolean matrices to and from
 * images, and a multi-line edit control's text and selection to and from character vectors and
 * integer pairs. Values are read through ArrayImage and the qwi_ helpers, and results are written
 * through the qwi_return_ helpers. Text passes through the font-coding pair in both directions, so
 * internal characters and carriage returns map onto the widget's Unicode text. Allocation failures
 * are caught and reported as kFileIoError.
 */
#include "wi/widget_values.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "components/display_text.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// The ArrayImage::type() codes accepted as image data: boolean (bits packed into words) and
// integer (one 32-bit word per element).
constexpr std::uint8_t kValueBool = 5, kValueInt = 7;

}  // namespace

int get_bitmap_from_apl_data(QImage* bitmap, const void* value) {
  if (!bitmap) return kFileIoError;
  if (qwi_rank(value) != 2) return kRankError;
  const ArrayImage image(value);
  const std::uint8_t type = image.type();
  if (type != kValueBool && type != kValueInt) return kDomainError;
  const int rows = static_cast<int>(image.length(0)), cols = static_cast<int>(image.length(1));
  const auto* data = image.data();
  const std::size_t n = std::size_t(rows) * std::size_t(cols);
  // Reads element i in row-major order. Booleans sit 32 to a word with the most significant bit
  // first, so element 33 is in word 1 (byte offset 4) at shift 31 − 1 = 30. An integer is the word
  // at byte offset 4i.
  auto element = [&](std::size_t i) -> std::int32_t {
    if (type == kValueBool) return (word_at(data, 4 * (i / 32)) >> (31 - i % 32)) & 1u;
    return static_cast<std::int32_t>(word_at(data, 4 * i));
  };
  bool monochrome = true;
  // The scan stops at the first element that is neither 0 nor 1, so an integer matrix holding only
  // zeros and ones still becomes a monochrome image.
  for (std::size_t i = 0; i < n && monochrome; ++i) monochrome = element(i) == 0 || element(i) == 1;
  try {
    if (monochrome) {
      QImage grey(cols, rows, QImage::Format_Grayscale8);
      // An empty matrix legitimately gives a null image; a null image for a non-empty matrix means
      // the pixels could not be allocated.
      if (n && grey.isNull()) return kFileIoError;
      for (int r = 0; r < rows; ++r) {
        std::uint8_t* line = grey.scanLine(r);
        // A nonzero element becomes 255 (white) and zero becomes 0 (black); the grey image is then
        // reduced to one bit per pixel.
        for (int c = 0; c < cols; ++c) line[c] = element(std::size_t(r) * cols + c) ? 255 : 0;
      }
      *bitmap = grey.convertToFormat(QImage::Format_Mono);
    } else {
      QImage colour(cols, rows, QImage::Format_RGB32);
      if (n && colour.isNull()) return kFileIoError;
      for (int r = 0; r < rows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(colour.scanLine(r));
        for (int c = 0; c < cols; ++c) {
          const std::uint32_t e = static_cast<std::uint32_t>(element(std::size_t(r) * cols + c));
          // The low byte is red, the next is green and the third is blue. For example, 0x123456
          // gives red 0x56, green 0x34 and blue 0x12, and any top byte is ignored.
          line[c] = qRgb(e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF);
        }
      }
      *bitmap = colour;
    }
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  return 0;
}

int return_apl_data_from_bitmap(void* result, QImage* bitmap, int size) {
  if (!bitmap) return kFileIoError;
  const int rows = bitmap->height(), cols = bitmap->width();
  // The product is taken in 64 bits so that large images cannot overflow int. For example, 100 ×
  // 100 needs 40 020, which must be below `size`.
  if (std::int64_t(rows) * cols * 4 + 20 >= size) return kWsFull;
  try {
    *bitmap = bitmap->convertToFormat(QImage::Format_RGB32);
    // Each pixel becomes red + green × 256 + blue × 65536, which is the inverse of the colour
    // decoding in get_bitmap_from_apl_data.
    std::vector<std::int32_t> items(std::size_t(rows) * std::size_t(cols));
    for (int r = 0; r < rows; ++r) {
      const auto* line = reinterpret_cast<const QRgb*>(bitmap->constScanLine(r));
      for (int c = 0; c < cols; ++c)
        items[std::size_t(r) * cols + c] = qRed(line[c]) + qGreen(line[c]) * 256 + qBlue(line[c]) * 65536;
    }
    return qwi_return_integer_matrix(result, size + 1, rows, cols, items.data());
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int qwi_edit_return_text(QPlainTextEdit* memo, void* result, int size, bool selection_only) {
  try {
    // A line break (a line feed, a selection's paragraph separator) comes
    // back as LF, which the font pair reads as the internal CR.
    std::string internal =
        unicode_to_font_text(selection_only ? memo->textCursor().selectedText() : memo->toPlainText());
    // fontin maps each font-coded byte back to its internal code, so the text comes back in the
    // internal character set.
    for (char& c : internal) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
    return qwi_return_text(result, size, internal);
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int qwi_edit_set_text(QPlainTextEdit* memo, const void* value, bool selection_only) {
  if (!qwi_is_character(value)) return kDomainError;
  const int rank = qwi_rank(value);
  if (rank > 2) return kDomainError;
  // A matrix of more than one row is RANK ERROR; one of no rows is no text.
  if (rank == 2 && ArrayImage(value).length(0) > 1) return kRankError;
  if (rank == 2 && ArrayImage(value).length(0) == 0) return kDomainError;
  try {
    const auto* d = ArrayImage(value).data();
    const std::uint32_t n = qwi_item_count(value);
    // The line ends CR and LF go out as they are; each becomes a line break
    // of the widget.
    std::string display(n, '\0');
    for (std::uint32_t i = 0; i < n; ++i) display[i] = static_cast<char>(fontout_text_line(d[i]));
    const QString text = font_text_to_unicode(display);
    // The cursor copy edits the same document, so inserting text replaces the current selection;
    // with no selection, the text goes in at the cursor.
    if (selection_only) memo->textCursor().insertText(text);
    else memo->setPlainText(text);
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int qwi_edit_return_selection(QPlainTextEdit* memo, void* result) {
  const QTextCursor c = memo->textCursor();
  // selectionStart never exceeds selectionEnd, so the returned length is never negative.
  return return_integer_pair(result, c.selectionStart(), c.selectionEnd() - c.selectionStart());
}

int qwi_edit_set_selection(QPlainTextEdit* memo, const void* value) {
  std::int32_t v[2];
  int count = 0;
  // Up to two integers are read; any error code from the helper is returned unchanged.
  if (const int rc = get_n_integers(value, v, 2, &count)) return rc;
  if (count < 1) return kLengthError;
  // The length is optional (0); a negative one loses its sign bit, so −1
  // selects through to the end. Summed wide: start + length may pass 2³¹.
  const std::int64_t length = count < 2 ? 0 : (v[1] & 0x7FFFFFFF);
  QTextCursor c = memo->textCursor();
  // characterCount includes the document's closing paragraph separator, so subtracting one gives
  // the last position the cursor can take.
  const int end = static_cast<int>(memo->document()->characterCount()) - 1;
  // For example, with text "abc", end is 3. {5, 2} clamps to an empty selection at 3, while {1,
  // −1} gives length 2147483647, which clamps to 3 and selects "bc".
  const int start = std::clamp(v[0], 0, end);
  c.setPosition(start);
  c.setPosition(static_cast<int>(std::min<std::int64_t>(start + length, end)), QTextCursor::KeepAnchor);
  memo->setTextCursor(c);
  return 0;
}

}  // namespace zema
