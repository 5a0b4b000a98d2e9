/*
 * Binds ⎕WI Chart and Series objects to an MChart control and its MChartSeries. Reads copy MChart
 * fields into workspace values. Writes parse the workspace value, store it in a field and then
 * repaint, unless updates are off. Values are checked before storing, so a failing write leaves
 * the field as it was; fonts are the exception, since their items apply one by one. A Series hands
 * its MChartSeries to a parent Chart's control, and keeps it otherwise. Drawings made with draw
 * are replayed over the chart, and the conversion properties switch the chart's alternate scale
 * only for the duration of the call.
 */
#include "wi/qwi_chart.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/array_image.h"
#include "host/build_profile.h"
#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "windows/shell_window.h"
#include "wi/property_ids.h"
#include "wi/qwi_dialogs.h"
#include "wi/qwi_draw.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"
#include "wi/widget_values.h"

namespace zema {

namespace {

// These are the ArrayImage type codes that numeric reads reject. kInternalReturn is the internal
// character that read_labels splits a character vector at.
constexpr std::uint8_t kCharType = 11, kNestedType = 15;
constexpr std::uint8_t kInternalReturn = 13;

// ---- reading values ----

const std::uint8_t* char_data(const void* value) {
  return ArrayImage(value).data();
}

// A list of numbers: a numeric scalar, vector or one-row matrix, every item
// as a double. 12 character or nested, 16 another shape, 68 more than
// kMaxChartValues items (or no memory).
int read_numbers(const void* value, std::vector<double>* out) {
  if (!value) return kDomainError;
  const std::uint8_t type = ArrayImage(value).type();
  if (type == kCharType || type == kNestedType) return kDomainError;
  const int rank = qwi_rank(value);
  // A matrix passes only with exactly one row. A 1×5 matrix gives five numbers, while a 2×3
  // matrix, or any array of rank 3 or more, gives kRankError.
  if (rank > 2 || (rank == 2 && ArrayImage(value).length(0) != 1)) return kRankError;
  const std::uint32_t n = qwi_item_count(value);
  // The count is checked before allocating, so an oversized value is refused without reserving
  // memory for it.
  if (n > kMaxChartValues) return kFileIoError;
  std::vector<double> items;
  try {
    items.resize(n);
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  int count = 0;
  if (n > 0)
    if (const int rc = get_n_floats(value, items.data(), int(n), &count)) return rc;
  // get_n_floats reports how many items it wrote, and the vector is shrunk to that count. *out is
  // touched only on success.
  items.resize(std::size_t(count));
  *out = std::move(items);
  return 0;
}

// A text read from the workspace (up to 999 characters) as UTF-8.
int read_text(const void* value, std::string* out) {
  if (!value) return kDomainError;
  // The buffer holds 999 characters plus the terminator. The text is read through the display font
  // and kept as UTF-8.
  char buffer[1000];
  if (const int rc = get_translated_text(value, buffer, 999)) return rc;
  *out = font_text_to_unicode(buffer).toStdString();
  return 0;
}

// Display-font text in internal characters.
std::string internal_of(const std::string& font_text) {
  std::string s(font_text);
  // fontin maps each display-font byte to its internal code, the reverse of the fontout used by
  // label_of_internal.
  for (char& c : s) c = static_cast<char>(fontin(static_cast<std::uint8_t>(c)));
  return s;
}

// A UTF-8 text as an item image in internal characters.
QwiItemImage text_item(const std::string& utf8) {
  // Goes from UTF-8 to Unicode, then to display-font bytes, then to internal codes: the reverse
  // path of label_of_internal.
  return qwi_text_image(internal_of(unicode_to_font_text(QString::fromStdString(utf8))));
}

// One label from internal characters: through the display font, cut to
// 999 characters, as UTF-8.
std::string label_of_internal(const std::uint8_t* p, std::size_t n) {
  std::string font(n, '\0');
  for (std::size_t i = 0; i < n; ++i) font[i] = static_cast<char>(fontout(p[i]));
  // The cut to 999 counts Unicode characters after conversion, not input bytes.
  return font_text_to_unicode(font).left(999).toStdString();
}

// Labels: a character vector split at carriage returns, a character matrix
// one per row (trailing blanks removed), a nested vector one per item; an
// empty vector or a matrix of no rows gives none. 12 another value, 68 an
// item that cannot be taken, more than kMaxChartValues labels or no memory.
int read_labels(const void* value, std::vector<std::string>* out) {
  if (!value) return kDomainError;
  const int rank = qwi_rank(value);
  const std::uint32_t n = qwi_item_count(value);
  std::vector<std::string> labels;
  try {
    if (qwi_is_character(value) && rank <= 1) {
      if (n > 0) {
        const std::uint8_t* p = char_data(value);
        std::size_t start = 0;
        // The loop runs through i == n, so the text after the last return also becomes a label. A,
        // return, B gives two labels, A and B. A, return gives A and an empty label.
        for (std::size_t i = 0; i <= n; ++i)
          if (i == n || p[i] == kInternalReturn) {
            labels.push_back(label_of_internal(p + start, i - start));
            start = i + 1;
          }
      }
    } else if (qwi_is_character(value) && rank == 2) {
      const std::uint32_t rows = ArrayImage(value).length(0), cols = ArrayImage(value).length(1);
      // Rows are bounded before any label is built, and the nested branch bounds its item count
      // the same way. The character-vector branch relies on the check after the loop.
      if (rows > kMaxChartValues) return kFileIoError;
      const std::uint8_t blank = fontin(' ');
      const std::uint8_t* p = char_data(value);
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = p + std::size_t(r) * cols;
        std::size_t len = cols;
        while (len > 0 && row[len - 1] == blank) --len;
        labels.push_back(label_of_internal(row, len));
      }
    } else if (qwi_is_nested(value) && rank == 1) {
      if (n > kMaxChartValues) return kFileIoError;
      for (std::uint32_t i = 0; i < n; ++i) {
        char* text = nullptr;
        // The text is freed on every path. An item that cannot be read abandons the whole read
        // with kFileIoError, and the labels already collected are dropped.
        if (keep_translated_text(qwi_nested_item(value, i), &text)) {
          std::free(text);
          return kFileIoError;
        }
        labels.push_back(font_text_to_unicode(text).left(999).toStdString());
        std::free(text);
      }
    } else if (rank == 1 && n == 0) {
      // An empty numeric vector: no labels.
    } else {
      return kDomainError;
    }
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  // This catches the character-vector case, where returns can yield more labels than
  // kMaxChartValues.
  if (labels.size() > kMaxChartValues) return kFileIoError;
  *out = std::move(labels);
  return 0;
}

int return_labels(const std::vector<std::string>& labels, void* result, int size) {
  // No labels reads back as an empty text rather than an empty nested vector. Otherwise each label
  // becomes one text item of a nested vector.
  if (labels.empty()) return qwi_return_text(result, size, "");
  std::vector<QwiItemImage> items;
  items.reserve(labels.size());
  for (const std::string& l : labels) items.push_back(text_item(l));
  return qwi_return_nested(result, size, {std::uint32_t(items.size())}, items);
}

int return_doubles(const std::vector<double>& v, void* result, int size) {
  return return_n_floats(result, v.data(), int(v.size()), size);
}

// The first colour of a colour value: 0 and `*colour`, or `*keep` for −3.
int first_colour(const void* value, std::int32_t* colour, bool* keep) {
  if (!value) return kDomainError;
  std::int32_t fg, bg;
  // Only the foreground of the colour value is used. The background is read and dropped.
  if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
  *keep = fg == kQwiColourKeep;
  *colour = fg;
  return 0;
}

// A name among `names` in any letter case: 0 and its index in `*index`;
// the text reader's code for a value that is no text, 12 for another name.
int find_name(const void* value, const char* const* names, int count, int* index) {
  if (!value) return kDomainError;
  char buffer[64];
  // At most 63 characters are read, lower-cased by ASCII rules and then matched exactly. So Bar
  // and BAR both give index 2 among the type names, while a name with a leading blank is refused.
  if (const int rc = get_translated_text(value, buffer, 63)) return rc;
  std::string s(buffer);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < count; ++i)
    if (s == names[i]) {
      *index = i;
      return 0;
    }
  return kDomainError;
}

// The index in this list is the code stored in ChartType and SeriesType, so line is 0 and mixed is
// 11.
const char* const kTypeNames[] = {"line", "scatter", "bar",      "stair",           "area", "hilo",
                                  "candle", "stackedbar", "horizbar", "horizstackedbar", "pie", "mixed"};
// Indices 0 to 7 are the place codes that place_name reads back. Titles and notes can be set only
// to the first six.
const char* const kPlaceNames[] = {"top", "topleft", "topright", "bottom", "bottomleft", "bottomright", "left", "right"};

const char* place_name(int code) {
  if (code >= 0 && code <= 7) return kPlaceNames[code];
  // Codes outside 0 to 7 read as unknown, except chart_place::None, which reads as an empty text.
  return code == chart_place::None ? "" : "unknown";
}

// The marker characters of codes 1–14.
const char* const kMarkerUtf8[] = {"+", "×", "*", "○", "⌽", "⊖", "∆", "∇", "⋄", "⎕", "↑", "↓", "←", "→"};

std::uint8_t marker_char(int code) {
  // The code must be 1 to 14. The glyph is converted to internal characters and its first byte is
  // used, or 0 when conversion gives nothing. SetProperty compares input against the same byte.
  const std::string s = utf8_to_internal(kMarkerUtf8[code - 1]);
  return s.empty() ? 0 : static_cast<std::uint8_t>(s[0]);
}

// A character scalar of internal code `c`.
int return_char_scalar(void* area, std::uint8_t c) {
  auto* b = static_cast<std::uint8_t*>(area);
  put_word(area, 0, 0);
  put_word(area, 4, 16);
  b[8] = kCharType;
  b[9] = 0;
  b[10] = b[11] = 0;
  // The word at offset 12 is cleared before its first byte takes the character, so the bytes after
  // the character are zero.
  put_word(area, 12, 0);
  b[12] = c;
  return 0;
}

// x truncated toward zero, clamped to the 32-bit range.
std::int32_t clamp_truncate(double x) {
  // NaN fails x == x and gives 0. Out-of-range values clamp, so 3e9 gives 2147483647, and in-range
  // values truncate toward zero, so −5.7 gives −5.
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(x);
}

// x truncated toward zero when the result fits 32 bits.
bool truncate_in_range(double x, std::int32_t* out) {
  // Unlike clamp_truncate, this reports failure instead of clamping; NaN fails both comparisons.
  // 2147483647.9 truncates to 2147483647 and passes, while 2147483648 fails.
  const double t = std::trunc(x);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return false;
  *out = static_cast<std::int32_t>(t);
  return true;
}

}  // namespace

// ---- Chart ----

QwiChart::QwiChart(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Chart;
  auto* c = new MChart(HolderFor(parent));
  // StrongFocus lets the chart take keyboard focus by tab or click.
  c->setFocusPolicy(Qt::StrongFocus);
  ShowBuilt(c);
  // font_ starts as the chart's base font, so the inherited font property reads it before any font
  // is set.
  font_ = c->BaseFont;
  SetControl(c);
  WatchControl();
}

QwiChart::~QwiChart() {
  // Drawing points back at this object once draw has been used. Clearing it here leaves the chart
  // holding no pointer to the destroyed object.
  if (MChart* c = chart()) c->Drawing = nullptr;
}

// This is null when control_ is not an MChart. GetProperty and SetProperty fall back to QwiVisctrl
// in that case.
MChart* QwiChart::chart() const { return dynamic_cast<MChart*>(control_); }

void QwiChart::Repaint() {
  MChart* c = chart();
  // While updates are off (NoRedraw), changes are stored but no repaint is requested.
  if (c && !c->NoRedraw) c->update();
}

void QwiChart::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style,          wi_id::caption,        wi_id::font,           wi_id::workarea,
                 wi_id::update,         wi_id::monochrome,     wi_id::type,           wi_id::barwidth,
                 wi_id::subtitle,       wi_id::note,           wi_id::xscale,         wi_id::yscale,
                 wi_id::yaltscale,      wi_id::xmajorticks,    wi_id::xminorticks,    wi_id::ymajorticks,
                 wi_id::yminorticks,    wi_id::yaltmajorticks, wi_id::yaltminorticks, wi_id::xintercept,
                 wi_id::xaltintercept,  wi_id::yintercept,     wi_id::xlabels,        wi_id::ylabels,
                 wi_id::yaltlabels,     wi_id::xaxislabel,     wi_id::yaxislabel,     wi_id::yaltaxislabel,
                 wi_id::colortitle,     wi_id::colornote,      wi_id::coloraxis,      wi_id::colorgrid,
                 wi_id::colorlegend,    wi_id::fonttitle,      wi_id::fontnote,       wi_id::fontaxis,
                 wi_id::fontlegend,     wi_id::placetitle,     wi_id::placenote,      wi_id::placelegend,
                 wi_id::margin,         wi_id::linewidth,      wi_id::axiswidth,      wi_id::gridwidth,
                 wi_id::xlogscale,      wi_id::ylogscale,      wi_id::yaltlogscale,   wi_id::border,
                 wi_id::bitmap,         wi_id::picture,        wi_id::print,          wi_id::copy,
                 wi_id::save,           wi_id::charttopoint,   wi_id::pointtochart,   wi_id::chartalttopoint,
                 wi_id::pointtochartalt})
    flags.properties[std::size_t(id)] = 1;
}

void QwiChart::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiChart::ReplayOverChart(QPainter& canvas, int width, int height) {
  QwiDraw* engine = drawing();
  MChart* c = chart();
  if (!engine || !c || width <= 0 || height <= 0) return;
  // A surface larger than the control (a printed page) gets the drawing
  // made at the control's size and scaled up: the conversions then describe
  // that smaller canvas for the time of the replay, and no page-sized image
  // is ever made.
  const double k = std::max({1.0, double(width) / std::max(1, c->width()), double(height) / std::max(1, c->height())});
  const int w = std::max(1, int(std::ceil(width / k))), h = std::max(1, int(std::ceil(height / k)));
  QImage over(w, h, QImage::Format_ARGB32_Premultiplied);
  // A failed image allocation gives a null image, and nothing is drawn.
  if (over.isNull()) return;
  over.fill(Qt::transparent);
  // The plot edges and canvas size are saved here and restored right after DrawToCanvas, so the
  // scaled values never outlast the replay.
  const std::int32_t kept[6] = {c->PlotLeft, c->PlotRight, c->PlotTop, c->PlotBottom, c->CanvasWidth, c->CanvasHeight};
  if (k > 1) {
    c->PlotLeft = int(kept[0] / k), c->PlotRight = int(kept[1] / k);
    c->PlotTop = int(kept[2] / k), c->PlotBottom = int(kept[3] / k);
    c->CanvasWidth = w, c->CanvasHeight = h;
  }
  engine->DrawToCanvas(&over);
  c->PlotLeft = kept[0], c->PlotRight = kept[1], c->PlotTop = kept[2], c->PlotBottom = kept[3];
  c->CanvasWidth = kept[4], c->CanvasHeight = kept[5];
  // The image is drawn back at w·k by h·k, so 200×75 at k = 4 covers 800×300.
  if (k > 1) canvas.drawImage(QRectF(0, 0, w * k, h * k), over);
  else canvas.drawImage(0, 0, over);
  // Painted is reported only when the surface is the chart itself, not for prints or other
  // devices.
  if (canvas.device() == c) engine->Painted();
}

int QwiChart::GetText(const std::string& field, void* result, int size) {
  // Fields hold UTF-8. They read back through the display font as internal text.
  const std::string font = unicode_to_font_text(QString::fromStdString(field));
  return return_translated_text(result, font.c_str(), size);
}

int QwiChart::SetText(const void* value, std::string* field) {
  std::string s;
  if (const int rc = read_text(value, &s)) return rc;
  *field = std::move(s);
  return 0;
}

int QwiChart::GetFontOf(const QFont* font, double fraction, void* result, int size) {
  const QFont& f = font ? *font : chart()->BaseFont;
  std::string name = unicode_to_font_text(f.family());
  std::string lower = name;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Two family names read back under a third name. The second name is mapped only when the build
  // profile's alias flag is set; SetFontOf applies the same mapping when writing.
  if (lower == "zema mac" || (lower == "zema mac unicode" && build_profile().wi_mac_unicode_font_alias))
    name = "ZEMA Upright";
  // pointSize is −1 for pixel-sized fonts, so QFontInfo supplies the resolved point size then.
  const int points = f.pointSize() > 0 ? f.pointSize() : QFontInfo(f).pointSize();
  // A non-zero fraction stored by SetFontOf reads back in place of the point size.
  const QwiItemImage size_item = fraction != 0 ? qwi_float_image(fraction) : qwi_integer_image(points);
  const QwiItemImage style = qwi_integer_image(font_style_to_long(f.bold(), f.italic(), f.underline(), f.strikeOut()));
  // The result has four items: the family in internal characters, the size, the style bits from
  // font_style_to_long, and an empty text.
  return qwi_return_nested(result, size, {4}, {qwi_text_image(internal_of(name)), size_item, style, qwi_text_image("")});
}

int QwiChart::SetFontOf(const void* value, std::unique_ptr<QFont>* font, double* fraction) {
  if (!value) return kDomainError;
  const bool nested = qwi_is_nested(value);
  if (!nested && !qwi_is_character(value)) return kDomainError;
  if (nested && qwi_rank(value) != 1) return kDomainError;
  // A plain character value counts as one item, the family. A nested vector may have up to four
  // items, of which only the first three are read.
  const std::uint32_t n = nested ? qwi_item_count(value) : 1;
  if (n > 4) return kLengthError;
  // On first use the element font is created as a copy of BaseFont at that moment; later changes
  // to the base font do not reach it.
  if (!*font) *font = std::make_unique<QFont>(chart()->BaseFont);
  QFont& f = **font;
  // Each item applies as it is read: a bad later item leaves the earlier ones.
  if (n >= 1) {
    char face[256];
    if (const int rc = get_translated_text(nested ? qwi_nested_item(value, 0) : value, face, 255)) return rc;
    std::string name(face);
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "zema mac" || (lower == "zema mac unicode" && build_profile().wi_mac_unicode_font_alias))
      name = "ZEMA Upright";
    // An empty family leaves the current family.
    if (!name.empty()) f.setFamily(font_text_to_unicode(name));
  }
  if (nested && n >= 2) {
    double x[1];
    int count = 0;
    if (const int rc = get_n_floats(qwi_nested_item(value, 1), x, 1, &count)) return rc;
    if (count == 1) {
      // Sizes above 1 are point sizes, capped at 32767, and they clear the fraction. Sizes of 1 or
      // less, including 0 and negatives, are stored as the fraction and leave the point size
      // alone. So 12 sets 12 points, and 0.05 stores 0.05.
      if (x[0] > 1) {
        f.setPointSize(static_cast<int>(std::min(x[0], 32767.0)));
        *fraction = 0;
      } else {
        *fraction = x[0];
      }
    }
  }
  if (nested && n >= 3) {
    std::int32_t style[1];
    int count = 0;
    if (const int rc = get_n_integers(qwi_nested_item(value, 2), style, 1, &count)) return rc;
    if (count == 1) {
      // Style bits: 1 is bold, 2 italic, 4 underline and 16 strike-out. Other bits are ignored,
      // and a value that is not one integer returns its code with family and size already applied.
      f.setBold(style[0] & 1);
      f.setItalic(style[0] & 2);
      f.setUnderline(style[0] & 4);
      f.setStrikeOut(style[0] & 16);
    }
  }
  return 0;
}

int QwiChart::GetProperty(int id, void* result, int size) {
  MChart* c = chart();
  if (!c) return QwiVisctrl::GetProperty(id, result, size);
  double sx, sy;
  // Margins and workarea are kept in pixels. They are divided by these scale factors to give the
  // object's units.
  GetObjectScale(&sx, &sy, false);
  auto pair = [&](double a, double b) {
    const double v[2] = {a, b};
    return return_n_floats(result, v, 2, size);
  };
  auto colour = [&](std::int32_t v) { return return_integer_scalar(result, v); };
  switch (id) {
    case wi_id::caption: return GetText(c->Title, result, size);
    case wi_id::subtitle: return GetText(c->Subtitle, result, size);
    case wi_id::note: return GetText(c->NoteText, result, size);
    case wi_id::xaxislabel: return GetText(c->XAxisLabel, result, size);
    case wi_id::yaxislabel: return GetText(c->YAxisLabel, result, size);
    case wi_id::yaltaxislabel: return GetText(c->YAltAxisLabel, result, size);
    case wi_id::style: return return_integer_scalar(result, static_cast<std::int32_t>(c->Style));
    case wi_id::border: return return_boolean_scalar(result, c->Border);
    case wi_id::update: return return_boolean_scalar(result, !c->NoRedraw);
    case wi_id::monochrome: return return_boolean_scalar(result, c->Monochrome);
    case wi_id::type: return GetText(chart_type_name(c->ChartType), result, size);
    case wi_id::barwidth: return return_integer_scalar(result, c->BarWidth);
    case wi_id::linewidth: return return_integer_scalar(result, c->LineWidth);
    case wi_id::axiswidth: return return_integer_scalar(result, c->AxisWidth);
    case wi_id::gridwidth: return return_integer_scalar(result, c->GridWidth);
    case wi_id::xlogscale: return return_boolean_scalar(result, c->XLogScale);
    case wi_id::ylogscale: return return_boolean_scalar(result, c->YLogScale);
    case wi_id::yaltlogscale: return return_boolean_scalar(result, c->YAltLogScale);
    case wi_id::xscale: return pair(c->XMin, c->XMax);
    case wi_id::yscale: return pair(c->YMin, c->YMax);
    case wi_id::yaltscale: return pair(c->YAltMin, c->YAltMax);
    case wi_id::xmajorticks: return return_doubles(c->XAxis.major, result, size);
    case wi_id::xminorticks: return return_doubles(c->XAxis.minor, result, size);
    case wi_id::ymajorticks: return return_doubles(c->YAxis.major, result, size);
    case wi_id::yminorticks: return return_doubles(c->YAxis.minor, result, size);
    case wi_id::yaltmajorticks: return return_doubles(c->YAltAxis.major, result, size);
    case wi_id::yaltminorticks: return return_doubles(c->YAltAxis.minor, result, size);
    case wi_id::xintercept: return return_float_scalar(result, c->YAxisAtX);
    case wi_id::yintercept: return return_float_scalar(result, c->XAxisAtY);
    case wi_id::xaltintercept: return return_float_scalar(result, c->YAltAxisAtX);
    case wi_id::xlabels: return return_labels(c->XAxis.labels, result, size);
    case wi_id::ylabels: return return_labels(c->YAxis.labels, result, size);
    case wi_id::yaltlabels: return return_labels(c->YAltAxis.labels, result, size);
    case wi_id::colortitle: return colour(c->TitleColour);
    case wi_id::colornote: return colour(c->NoteColour);
    case wi_id::coloraxis: return colour(c->AxisColour);
    case wi_id::colorgrid: return colour(c->GridColour);
    case wi_id::colorlegend: return colour(c->LegendColour);
    case wi_id::fonttitle: return GetFontOf(c->TitleFont.get(), c->TitleSize, result, size);
    case wi_id::fontnote: return GetFontOf(c->NoteFont.get(), c->NoteSize, result, size);
    case wi_id::fontaxis: return GetFontOf(c->AxisFont.get(), c->AxisSize, result, size);
    case wi_id::fontlegend: return GetFontOf(c->LegendFont.get(), c->LegendSize, result, size);
    case wi_id::placetitle: return GetText(place_name(c->TitlePlace), result, size);
    case wi_id::placenote: return GetText(place_name(c->NotePlace), result, size);
    case wi_id::placelegend: return GetText(place_name(c->LegendPlace), result, size);
    case wi_id::margin: {
      const double v[4] = {c->MarginLeft / sx, c->MarginRight / sx, c->MarginTop / sy, c->MarginBottom / sy};
      return return_n_floats(result, v, 4, size);
    }
    case wi_id::workarea: {
      // The order is top, left, height, width. The plot height is the control's height less
      // PlotTop and PlotBottom: 300 high with 40 and 60 gives 200, before scaling.
      const double v[4] = {c->PlotTop / sy, c->PlotLeft / sx, (c->height() - c->PlotTop - c->PlotBottom) / sy,
                           (c->width() - c->PlotLeft - c->PlotRight) / sx};
      return return_n_floats(result, v, 4, size);
    }
    case wi_id::bitmap: {
      // The image is owned here and freed once it has been converted.
      std::unique_ptr<QImage> image(c->GetChartAsBitmap());
      return return_apl_data_from_bitmap(result, image.get(), size);
    }
    case wi_id::picture: {
      std::unique_ptr<QPicture> picture(c->GetChartAsMetafile());
      // A picture that can be made still gives kNonceError, and one that cannot gives
      // kFileIoError. Nothing is returned to the workspace either way.
      return picture ? kNonceError : kFileIoError;
    }
    case wi_id::print: {
      // A print failure's code is passed through, and success returns an empty matrix.
      if (const int rc = c->Print()) return rc;
      return return_empty_matrix(result);
    }
    case wi_id::copy:
      c->Copy();
      return return_empty_matrix(result);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiChart::Save(const void* value) {
  if (!value) return kDomainError;
  const void* name_value = value;
  int type = 0;
  // The value is either a name, or a two-item vector of a name and a boolean. The boolean picks
  // type 2 for 1 and type 1 for 0, and a plain name leaves type 0.
  if (qwi_is_nested(value)) {
    if (qwi_rank(value) != 1) return kDomainError;
    if (qwi_item_count(value) != 2) return kLengthError;
    std::int32_t flag;
    if (get_one_boolean(qwi_nested_item(value, 1), &flag)) return kDomainError;
    name_value = qwi_nested_item(value, 0);
    type = flag ? 2 : 1;
  }
  char buffer[1000];
  if (const int rc = get_translated_text(name_value, buffer, 999)) return rc;
  // The name is converted to the local 8-bit encoding before it is used as a file name.
  const QByteArray named = font_text_to_unicode(buffer).toLocal8Bit();
  std::string file(named.constData(), std::size_t(named.size()));
  // The 20-byte result area is reserved before any dialog or save, so a shortage fails early with
  // kFileIoError.
  void* area = system()->SetQwiResult(20);
  if (!area) return kFileIoError;
  // An empty name asks for a file through a dialog filtered to .bmp. Cancelling stores 0 and saves
  // nothing, and a chosen file is always saved as type 2.
  if (file.empty()) {
    QWidget* owner = chart() ? chart()->window() : nullptr;
    TFileDialog dialog(owner, true, 0);
    dialog.setNameFilters(qwi_name_filters("Bitmap file (*.bmp)|*.bmp"));
    dialog.setDefaultSuffix("bmp");
    if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return return_integer_scalar(area, 0);
    file = file_name_from_dialog(dialog.selectedFiles().first().left(1000));
    type = 2;
  }
  // A save failure returns its code, and success stores 0 in the reserved area.
  if (const int rc = chart()->SaveToFile(file, type)) return rc;
  return return_integer_scalar(area, 0);
}

int QwiChart::Convert(int id, const void* value) {
  if (!value) return kLengthError;
  double v[2];
  int count = 0;
  if (const int rc = get_n_floats(value, v, 2, &count)) return rc;
  if (count != 2) return kLengthError;
  MChart* c = chart();
  double sx, sy;
  GetObjectScale(&sx, &sy, false);
  // The chart's alternate-scale flag is set just for this conversion, then restored to the value
  // saved here.
  const bool saved = c->UseAltScale;
  c->SetUseAltScale(id == wi_id::chartalttopoint || id == wi_id::pointtochartalt);
  double out[2];
  // Pairs are (y, x) in and out. Chart-to-point maps through User*toPixels and divides by the
  // scale. Point-to-chart multiplies by the scale and truncates first, so 12.7 pixels are taken as
  // 12.
  if (id == wi_id::charttopoint || id == wi_id::chartalttopoint) {
    out[0] = c->UserYtoPixels(v[0]) / sy;
    out[1] = c->UserXtoPixels(v[1]) / sx;
  } else {
    out[0] = c->PixelsYtoUser(clamp_truncate(v[0] * sy));
    out[1] = c->PixelsXtoUser(clamp_truncate(v[1] * sx));
  }
  c->SetUseAltScale(saved);
  // The pair goes into a 40-byte result area reserved here, not into a result passed by the
  // caller.
  void* area = system()->SetQwiResult(40);
  if (!area) return kFileIoError;
  return return_n_floats(area, out, 2, 40);
}

int QwiChart::SetProperty(int id, const void* value) {
  MChart* c = chart();
  if (!c) return QwiVisctrl::SetProperty(id, value);
  double sx, sy;
  GetObjectScale(&sx, &sy, false);
  auto boolean = [&](bool* field) {
    std::int32_t f;
    if (!value || get_one_boolean(value, &f)) return kDomainError;
    *field = f != 0;
    return 0;
  };
  auto integer = [&](std::int32_t* field) {
    std::int32_t v;
    if (!value || get_one_integer(value, &v)) return kDomainError;
    *field = v;
    return 0;
  };
  auto ticks = [&](std::vector<double>* field) {
    std::vector<double> v;
    if (const int rc = read_numbers(value, &v)) return rc;
    *field = std::move(v);
    return 0;
  };
  auto labels = [&](std::vector<std::string>* field) {
    std::vector<std::string> v;
    if (const int rc = read_labels(value, &v)) return rc;
    *field = std::move(v);
    return 0;
  };
  auto colour = [&](std::int32_t* field) {
    std::int32_t v;
    bool keep;
    if (const int rc = first_colour(value, &v, &keep)) return rc;
    // Keep leaves the field as it is, and any other negative colour stores 0.
    if (!keep) *field = v < 0 ? 0 : v;
    return 0;
  };
  auto place = [&](std::uint8_t* field, bool legend) {
    // The legend accepts top, left, right, none or an empty text; the last two both store None.
    static const char* const kLegendNames[] = {"top", "left", "right", "none", ""};
    static const std::uint8_t kLegendCodes[] = {chart_place::Top, chart_place::Left, chart_place::Right,
                                                chart_place::None, chart_place::None};
    int code = -1;
    if (legend) {
      if (const int rc = find_name(value, kLegendNames, 5, &code)) return rc;
      *field = kLegendCodes[code];
      return 0;
    }
    // Titles and notes accept only the first six place names, so left and right give kDomainError.
    // The index found is stored as the code.
    if (const int rc = find_name(value, kPlaceNames, 6, &code)) return rc;
    *field = static_cast<std::uint8_t>(code);
    return 0;
  };
  auto one_number = [&](double* out) {
    double v[1];
    int count = 0;
    if (!value) return kDomainError;
    if (const int rc = get_n_floats(value, v, 1, &count)) return rc;
    if (count != 1) return kLengthError;
    *out = v[0];
    return 0;
  };
  int rc = 0;
  switch (id) {
    case wi_id::caption: rc = SetText(value, &c->Title); break;
    case wi_id::subtitle: rc = SetText(value, &c->Subtitle); break;
    case wi_id::note: rc = SetText(value, &c->NoteText); break;
    case wi_id::xaxislabel: rc = SetText(value, &c->XAxisLabel); break;
    case wi_id::yaxislabel: rc = SetText(value, &c->YAxisLabel); break;
    case wi_id::yaltaxislabel: rc = SetText(value, &c->YAltAxisLabel); break;
    case wi_id::style: {
      std::int32_t v;
      rc = integer(&v);
      // Any integer is accepted, and its bits are stored as unsigned.
      if (!rc) c->Style = static_cast<std::uint32_t>(v);
      break;
    }
    case wi_id::border: rc = boolean(&c->Border); break;
    case wi_id::update: {
      bool on;
      rc = boolean(&on);
      // Update 0 sets NoRedraw, which Repaint honours. Setting it back to 1 repaints at the end of
      // this method.
      if (!rc) c->NoRedraw = !on;
      break;
    }
    case wi_id::monochrome: rc = boolean(&c->Monochrome); break;
    case wi_id::type: {
      int code;
      // A failure returns at once. Success stores the list index, from 0 for line to 11 for mixed.
      if ((rc = find_name(value, kTypeNames, 12, &code))) return rc;
      c->ChartType = static_cast<std::uint8_t>(code);
      break;
    }
    case wi_id::barwidth: {
      double x;
      if ((rc = one_number(&x))) return rc;
      std::int32_t w;
      // A fractional width truncates toward zero, so 7.9 gives 7. A value outside 32 bits, or NaN,
      // gives kDomainError.
      if (!truncate_in_range(x, &w)) return kDomainError;
      c->BarWidth = w;
      break;
    }
    case wi_id::linewidth: rc = integer(&c->LineWidth); break;
    case wi_id::axiswidth: rc = integer(&c->AxisWidth); break;
    case wi_id::gridwidth: rc = integer(&c->GridWidth); break;
    case wi_id::xlogscale: rc = boolean(&c->XLogScale); break;
    case wi_id::ylogscale: rc = boolean(&c->YLogScale); break;
    case wi_id::yaltlogscale: rc = boolean(&c->YAltLogScale); break;
    case wi_id::xscale:
    case wi_id::yscale:
    case wi_id::yaltscale:
    case wi_id::xaltintercept:
    // These cannot be written: each returns kDomainError with nothing changed.
    case wi_id::workarea: return kDomainError;
    case wi_id::xmajorticks: rc = ticks(&c->XAxis.major); break;
    case wi_id::xminorticks: rc = ticks(&c->XAxis.minor); break;
    case wi_id::ymajorticks: rc = ticks(&c->YAxis.major); break;
    case wi_id::yminorticks: rc = ticks(&c->YAxis.minor); break;
    case wi_id::yaltmajorticks: rc = ticks(&c->YAltAxis.major); break;
    case wi_id::yaltminorticks: rc = ticks(&c->YAltAxis.minor); break;
    case wi_id::xintercept: rc = one_number(&c->XAxis.intercept); break;
    case wi_id::yintercept: rc = one_number(&c->YAxis.intercept); break;
    case wi_id::xlabels: rc = labels(&c->XAxis.labels); break;
    case wi_id::ylabels: rc = labels(&c->YAxis.labels); break;
    case wi_id::yaltlabels: rc = labels(&c->YAltAxis.labels); break;
    case wi_id::colortitle: rc = colour(&c->TitleColour); break;
    case wi_id::colornote: rc = colour(&c->NoteColour); break;
    case wi_id::coloraxis: rc = colour(&c->AxisColour); break;
    case wi_id::colorgrid: rc = colour(&c->GridColour); break;
    case wi_id::colorlegend: rc = colour(&c->LegendColour); break;
    case wi_id::fonttitle: rc = SetFontOf(value, &c->TitleFont, &c->TitleSize); break;
    case wi_id::fontnote: rc = SetFontOf(value, &c->NoteFont, &c->NoteSize); break;
    case wi_id::fontaxis: rc = SetFontOf(value, &c->AxisFont, &c->AxisSize); break;
    case wi_id::fontlegend: rc = SetFontOf(value, &c->LegendFont, &c->LegendSize); break;
    case wi_id::placetitle: rc = place(&c->TitlePlace, false); break;
    case wi_id::placenote: rc = place(&c->NotePlace, false); break;
    case wi_id::placelegend: rc = place(&c->LegendPlace, true); break;
    case wi_id::margin: {
      if (!value) return kDomainError;
      double v[4];
      int count = 0;
      if ((rc = get_n_floats(value, v, 4, &count))) return rc;
      if (count != 4) return kLengthError;
      std::int32_t px[4];
      for (int i = 0; i < 4; ++i)
        if (!truncate_in_range(v[i] * (i < 2 ? sx : sy), &px[i])) return kDomainError;
      c->MarginLeft = px[0], c->MarginRight = px[1], c->MarginTop = px[2], c->MarginBottom = px[3];
      break;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (!value) return kDomainError;
      if ((rc = DecodeColourProperty(value, &fg, &bg))) return rc;
      // A negative foreground stores 0, and a negative background stores 0xFFFFFF.
      c->ForeColour = fg < 0 ? 0 : fg;
      c->BackColour = bg < 0 ? 0xFFFFFF : bg;
      break;
    }
    case wi_id::font: {
      if ((rc = QwiVisctrl::SetProperty(id, value))) return rc;
      // The base handles the font first, then font_ is copied into BaseFont. Element fonts created
      // earlier keep their own copies.
      if (font_) c->BaseFont = *font_;
      break;
    }
    case wi_id::draw: {
      // On the first draw the engine is created and set to draw for this chart, and the chart is
      // linked back through Drawing. Later draws reuse the engine.
      const bool fresh = !drawing();
      QwiDraw* engine = EnsureDrawEngine(c);
      if (fresh && engine) {
        engine->DrawForChart(c);
        c->Drawing = this;
      }
      rc = DrawOn(c, value);
      break;
    }
    case wi_id::picture: return kNonceError;  // the chart is shown as drawn, never as a given picture
    case wi_id::save: return Save(value);
    case wi_id::charttopoint:
    case wi_id::pointtochart:
    case wi_id::chartalttopoint:
    case wi_id::pointtochartalt: return Convert(id, value);
    default:
      rc = QwiVisctrl::SetProperty(id, value);
      break;
  }
  // Any failure returns before Repaint, so only a stored change repaints. Save and the conversions
  // have already returned without repainting.
  if (rc) return rc;
  Repaint();
  return 0;
}

// ---- Series ----

QwiSeries::QwiSeries(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Series;
  series_ = new MChartSeries;
  // When the parent is a Chart that has a control, the series is handed to it and owned_ is
  // cleared, so the destructor leaves the series to the chart.
  if (QwiChart* owner = chart_object()) {
    if (MChart* c = owner->chart()) {
      c->AddSeries(series_);
      owned_ = false;
    }
  }
}

QwiSeries::~QwiSeries() {
  if (owned_) delete series_;
  series_ = nullptr;
}

QwiChart* QwiSeries::chart_object() const {
  // Only a parent of class Chart counts, and the static_cast relies on that class check.
  if (!parent_ || parent_->class_id() != qwi_class::Chart) return nullptr;
  return static_cast<QwiChart*>(parent_);
}

void QwiSeries::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::enabled,     wi_id::visible,     wi_id::caption,     wi_id::color,       wi_id::type,
                 wi_id::linewidth,   wi_id::values,      wi_id::xvalues,     wi_id::yvalues,     wi_id::highvalues,
                 wi_id::lowvalues,   wi_id::openvalues,  wi_id::closevalues, wi_id::marker,      wi_id::fillmarker,
                 wi_id::colormarker, wi_id::usealtscale, wi_id::linetype,    wi_id::fillpattern, wi_id::show,
                 wi_id::hide})
    flags.properties[std::size_t(id)] = 1;
}

void QwiSeries::ValidForClass(QwiValidFlags& flags) {
  // A Series builds on QwiObj rather than QwiVisctrl, so it gets the base flags plus its own list.
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

void QwiSeries::RepaintAfter(int id) {
  // Changes to a hidden or disabled series skip the repaint. Changes to enabled and visible
  // themselves always repaint, since they can show or hide the series.
  if (id != wi_id::enabled && id != wi_id::visible && !(series_->Enabled && series_->Visible)) return;
  if (QwiChart* owner = chart_object()) owner->Repaint();
}

int QwiSeries::GetProperty(int id, void* result, int size) {
  MChartSeries* s = series_;
  switch (id) {
    case wi_id::enabled: return return_boolean_scalar(result, s->Enabled);
    case wi_id::visible: return return_boolean_scalar(result, s->Visible);
    case wi_id::caption: {
      const std::string font = unicode_to_font_text(QString::fromStdString(s->Name));
      return return_translated_text(result, font.c_str(), size);
    }
    case wi_id::color: return return_integer_scalar(result, s->Colour);
    case wi_id::type: {
      const char* name = s->SeriesType <= chart_type::Candle ? chart_type_name(s->SeriesType) : "unknown";
      return return_translated_text(result, name, size);
    }
    case wi_id::linewidth: return return_integer_scalar(result, s->LineWidth);
    case wi_id::values: {
      // With x values, the pair count is the shorter of the x and y lists; without them, it is the
      // y count and XAt supplies each x. The result is a 2×n matrix, x in the first row and y in
      // the second, so x 1 2 3 with y 5 6 gives 2 columns.
      const std::size_t n = s->XValues.empty() ? s->YValues.size() : std::min(s->XValues.size(), s->YValues.size());
      std::vector<double> items;
      try {
        items.resize(2 * n);
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
      for (std::size_t i = 0; i < n; ++i) {
        items[i] = s->XAt(i);
        items[n + i] = s->YValues[i];
      }
      return qwi_return_float_matrix(result, size, 2, int(n), items.data());
    }
    case wi_id::xvalues: return return_doubles(s->XValues, result, size);
    case wi_id::yvalues:
    // closevalues shares YValues with yvalues, in reads and writes alike.
    case wi_id::closevalues: return return_doubles(s->YValues, result, size);
    case wi_id::highvalues: return return_doubles(s->HighValues, result, size);
    case wi_id::lowvalues: return return_doubles(s->LowValues, result, size);
    case wi_id::openvalues: return return_doubles(s->OpenValues, result, size);
    case wi_id::marker:
      // Codes 1 to 14 read back as their marker character. Code 0, or any other code, reads back
      // as an empty text.
      if (s->Marker >= 1 && s->Marker <= 14) return return_char_scalar(result, marker_char(s->Marker));
      return qwi_return_text(result, size, "");
    case wi_id::fillmarker: return return_boolean_scalar(result, s->FillMarker);
    case wi_id::colormarker: return return_integer_pair(result, s->MarkerColour, s->MarkerFillColour);
    case wi_id::usealtscale: return return_boolean_scalar(result, s->UseAltScale);
    case wi_id::linetype: return return_integer_scalar(result, s->LineType);
    case wi_id::fillpattern: return return_integer_scalar(result, s->FillPattern);
    case wi_id::show:
    case wi_id::hide:
      // show and hide act when read: they set Visible, repaint, and return an empty matrix.
      s->Visible = id == wi_id::show;
      RepaintAfter(6);
      return return_empty_matrix(result);
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiSeries::SetProperty(int id, const void* value) {
  MChartSeries* s = series_;
  auto boolean = [&](bool* field) {
    std::int32_t f;
    if (!value || get_one_boolean(value, &f)) return kDomainError;
    *field = f != 0;
    return 0;
  };
  auto numbers = [&](std::vector<double>* field) {
    std::vector<double> v;
    if (const int rc = read_numbers(value, &v)) return rc;
    *field = std::move(v);
    return 0;
  };
  int rc = 0;
  switch (id) {
    case wi_id::enabled: rc = boolean(&s->Enabled); break;
    case wi_id::visible: rc = boolean(&s->Visible); break;
    case wi_id::caption: {
      std::string name;
      if ((rc = read_text(value, &name))) return rc;
      s->Name = std::move(name);
      break;
    }
    case wi_id::color: {
      std::int32_t v;
      bool keep;
      if ((rc = first_colour(value, &v, &keep))) return rc;
      // kQwiColourParent is refused. Keep leaves the colour, and every other value, negatives
      // included, is stored as given.
      if (v == kQwiColourParent) return kDomainError;
      if (!keep) s->Colour = v;
      break;
    }
    case wi_id::type: {
      int code;
      // A series accepts only the first seven type names, line through candle.
      if ((rc = find_name(value, kTypeNames, 7, &code))) return rc;
      s->SeriesType = static_cast<std::uint8_t>(code);
      break;
    }
    case wi_id::linewidth: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || v < 1) return kDomainError;
      s->LineWidth = v;
      break;
    }
    case wi_id::values: {
      if (!value) return kDomainError;
      // The total item count is bounded before SetXYDataFromArray parses the array.
      if (qwi_item_count(value) > kMaxChartValues) return kFileIoError;
      if ((rc = s->SetXYDataFromArray(value))) return rc;
      break;
    }
    case wi_id::xvalues: rc = numbers(&s->XValues); break;
    case wi_id::yvalues:
    case wi_id::closevalues: rc = numbers(&s->YValues); break;
    case wi_id::highvalues: rc = numbers(&s->HighValues); break;
    case wi_id::lowvalues: rc = numbers(&s->LowValues); break;
    case wi_id::openvalues: rc = numbers(&s->OpenValues); break;
    case wi_id::marker: {
      if (!value) return kDomainError;
      const std::uint32_t n = qwi_item_count(value);
      // The value must be an empty vector, or a character scalar or one-item vector. An empty
      // value or a blank clears the marker to code 0; any other character must match one of the 14
      // marker glyphs.
      if (!qwi_is_character(value) && !(n == 0 && qwi_rank(value) == 1)) return kDomainError;
      if (n > 1 || qwi_rank(value) > 1) return kDomainError;
      int code = -1;
      if (n == 0 || char_data(value)[0] == fontin(' ')) {
        code = 0;
      } else {
        for (int k = 1; k <= 14; ++k)
          if (char_data(value)[0] == marker_char(k)) code = k;
      }
      if (code < 0) return kDomainError;
      s->Marker = static_cast<std::uint8_t>(code);
      // MarkerSet is raised even when the code stored is 0.
      s->MarkerSet = true;
      break;
    }
    case wi_id::fillmarker: rc = boolean(&s->FillMarker); break;
    case wi_id::colormarker: {
      if (!value) return kDomainError;
      std::int32_t fg, bg;
      if ((rc = get_colour_values(value, &fg, &bg))) return rc;
      if (fg == kQwiColourParent) return kDomainError;
      s->MarkerColour = fg;
      // A fill of parent, default or keep takes the marker colour instead.
      s->MarkerFillColour = bg == kQwiColourParent || bg == kQwiColourDefault || bg == kQwiColourKeep ? fg : bg;
      break;
    }
    case wi_id::usealtscale: rc = boolean(&s->UseAltScale); break;
    case wi_id::linetype: {
      std::int32_t v;
      // Line types run 0 to 4 and fill patterns 0 to 6. Each stored value also raises its matching
      // Set flag.
      if (!value || get_one_integer(value, &v) || v < 0 || v > 4) return kDomainError;
      s->LineType = static_cast<std::uint8_t>(v);
      s->LineTypeSet = true;
      break;
    }
    case wi_id::fillpattern: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || v < 0 || v > 6) return kDomainError;
      s->FillPattern = static_cast<std::uint8_t>(v);
      s->FillPatternSet = true;
      break;
    }
    default: return QwiObj::SetProperty(id, value);
  }
  if (rc) return rc;
  // Only successful changes reach RepaintAfter. Apart from enabled and visible, a change repaints
  // only while the series is enabled and visible.
  RepaintAfter(id);
  return 0;
}

}  // namespace zema
