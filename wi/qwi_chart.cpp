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

#include "host/build_profile.h"
#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "windows/shell_window.h"
#include "wi/qwi_dialogs.h"
#include "wi/qwi_draw.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"
#include "wi/widget_values.h"

namespace zema {

namespace {

constexpr std::uint8_t kCharType = 11, kNestedType = 15;
constexpr std::uint8_t kInternalReturn = 13;

// ---- reading values ----

const std::uint8_t* char_data(const void* value) {
  return static_cast<const std::uint8_t*>(value) + 12 + 4 * qwi_rank(value);
}

std::uint32_t axis_length(const void* value, int axis) { return word_at(value, 12 + 4 * std::size_t(axis)); }

// A list of numbers: a numeric scalar, vector or one-row matrix, every item
// as a double. 12 character or nested, 16 another shape, 68 more than
// kMaxChartValues items (or no memory).
int read_numbers(const void* value, std::vector<double>* out) {
  if (!value) return kDomainError;
  const std::uint8_t type = static_cast<const std::uint8_t*>(value)[8];
  if (type == kCharType || type == kNestedType) return kDomainError;
  const int rank = qwi_rank(value);
  if (rank > 2 || (rank == 2 && axis_length(value, 0) != 1)) return 16;
  const std::uint32_t n = qwi_item_count(value);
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
  items.resize(std::size_t(count));
  *out = std::move(items);
  return 0;
}

// A text read from the workspace (up to 999 characters) as UTF-8.
int read_text(const void* value, std::string* out) {
  if (!value) return kDomainError;
  char buffer[1000];
  if (const int rc = get_translated_text(value, buffer, 999)) return rc;
  *out = font_text_to_unicode(buffer).toStdString();
  return 0;
}

// Display-font text in internal characters.
std::string internal_of(const std::string& font_text) {
  std::string s(font_text);
  for (char& c : s) c = static_cast<char>(fontin(static_cast<std::uint8_t>(c)));
  return s;
}

// A UTF-8 text as an item image in internal characters.
QwiItemImage text_item(const std::string& utf8) {
  return qwi_text_image(internal_of(unicode_to_font_text(QString::fromStdString(utf8))));
}

// One label from internal characters: through the display font, cut to
// 999 characters, as UTF-8.
std::string label_of_internal(const std::uint8_t* p, std::size_t n) {
  std::string font(n, '\0');
  for (std::size_t i = 0; i < n; ++i) font[i] = static_cast<char>(fontout(p[i]));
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
        for (std::size_t i = 0; i <= n; ++i)
          if (i == n || p[i] == kInternalReturn) {
            labels.push_back(label_of_internal(p + start, i - start));
            start = i + 1;
          }
      }
    } else if (qwi_is_character(value) && rank == 2) {
      const std::uint32_t rows = axis_length(value, 0), cols = axis_length(value, 1);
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
  if (labels.size() > kMaxChartValues) return kFileIoError;
  *out = std::move(labels);
  return 0;
}

int return_labels(const std::vector<std::string>& labels, void* result, int size) {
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

const char* const kTypeNames[] = {"line", "scatter", "bar",      "stair",           "area", "hilo",
                                  "candle", "stackedbar", "horizbar", "horizstackedbar", "pie", "mixed"};
const char* const kPlaceNames[] = {"top", "topleft", "topright", "bottom", "bottomleft", "bottomright", "left", "right"};

const char* place_name(int code) {
  if (code >= 0 && code <= 7) return kPlaceNames[code];
  return code == chart_place::None ? "" : "unknown";
}

// The marker characters of codes 1–14.
const char* const kMarkerUtf8[] = {"+", "×", "*", "○", "⌽", "⊖", "∆", "∇", "⋄", "⎕", "↑", "↓", "←", "→"};

std::uint8_t marker_char(int code) {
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
  put_word(area, 12, 0);
  b[12] = c;
  return 0;
}

// x truncated toward zero, clamped to the 32-bit range.
std::int32_t clamp_truncate(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(x);
}

// x truncated toward zero when the result fits 32 bits.
bool truncate_in_range(double x, std::int32_t* out) {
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
  c->setFocusPolicy(Qt::StrongFocus);
  ShowBuilt(c);
  font_ = c->BaseFont;
  SetControl(c);
  WatchControl();
}

QwiChart::~QwiChart() {
  if (MChart* c = chart()) c->Drawing = nullptr;
}

MChart* QwiChart::chart() const { return dynamic_cast<MChart*>(control_); }

void QwiChart::Repaint() {
  MChart* c = chart();
  if (c && !c->NoRedraw) c->update();
}

void QwiChart::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {13, 8, 21, 106, 15, 174, 173, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188,
                 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 55,
                 208, 209, 210, 211, 212, 213, 12, 75, 35, 285, 268, 326, 338, 339, 340, 341})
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
  if (over.isNull()) return;
  over.fill(Qt::transparent);
  const std::int32_t kept[6] = {c->PlotLeft, c->PlotRight, c->PlotTop, c->PlotBottom, c->CanvasWidth, c->CanvasHeight};
  if (k > 1) {
    c->PlotLeft = int(kept[0] / k), c->PlotRight = int(kept[1] / k);
    c->PlotTop = int(kept[2] / k), c->PlotBottom = int(kept[3] / k);
    c->CanvasWidth = w, c->CanvasHeight = h;
  }
  engine->DrawToCanvas(&over);
  c->PlotLeft = kept[0], c->PlotRight = kept[1], c->PlotTop = kept[2], c->PlotBottom = kept[3];
  c->CanvasWidth = kept[4], c->CanvasHeight = kept[5];
  if (k > 1) canvas.drawImage(QRectF(0, 0, w * k, h * k), over);
  else canvas.drawImage(0, 0, over);
  if (canvas.device() == c) engine->Painted();
}

int QwiChart::GetText(const std::string& field, void* result, int size) {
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
  if (lower == "zema mac" || (lower == "zema mac unicode" && build_profile().wi_mac_unicode_font_alias))
    name = "ZEMA Upright";
  QwiItemImage size_item;
  if (fraction != 0) {
    size_item.resize(20);
    return_float_scalar(size_item.data(), fraction);
  } else {
    size_item.resize(16);
    return_integer_scalar(size_item.data(), f.pointSize() > 0 ? f.pointSize() : QFontInfo(f).pointSize());
  }
  QwiItemImage style(16);
  return_integer_scalar(style.data(), font_style_to_long(f.bold(), f.italic(), f.underline(), f.strikeOut()));
  return qwi_return_nested(result, size, {4}, {qwi_text_image(internal_of(name)), size_item, style, qwi_text_image("")});
}

int QwiChart::SetFontOf(const void* value, std::unique_ptr<QFont>* font, double* fraction) {
  if (!value) return kDomainError;
  const bool nested = qwi_is_nested(value);
  if (!nested && !qwi_is_character(value)) return kDomainError;
  if (nested && qwi_rank(value) != 1) return kDomainError;
  const std::uint32_t n = nested ? qwi_item_count(value) : 1;
  if (n > 4) return 20;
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
    if (!name.empty()) f.setFamily(font_text_to_unicode(name));
  }
  if (nested && n >= 2) {
    double x[1];
    int count = 0;
    if (const int rc = get_n_floats(qwi_nested_item(value, 1), x, 1, &count)) return rc;
    if (count == 1) {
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
  GetObjectScale(&sx, &sy, false);
  auto pair = [&](double a, double b) {
    const double v[2] = {a, b};
    return return_n_floats(result, v, 2, size);
  };
  auto colour = [&](std::int32_t v) { return return_integer_scalar(result, v); };
  switch (id) {
    case 8: return GetText(c->Title, result, size);
    case 176: return GetText(c->Subtitle, result, size);
    case 177: return GetText(c->NoteText, result, size);
    case 193: return GetText(c->XAxisLabel, result, size);
    case 194: return GetText(c->YAxisLabel, result, size);
    case 195: return GetText(c->YAltAxisLabel, result, size);
    case 13: return return_integer_scalar(result, static_cast<std::int32_t>(c->Style));
    case 12: return return_boolean_scalar(result, c->Border);
    case 15: return return_boolean_scalar(result, !c->NoRedraw);
    case 174: return return_boolean_scalar(result, c->Monochrome);
    case 173: return GetText(chart_type_name(c->ChartType), result, size);
    case 175: return return_integer_scalar(result, c->BarWidth);
    case 208: return return_integer_scalar(result, c->LineWidth);
    case 209: return return_integer_scalar(result, c->AxisWidth);
    case 210: return return_integer_scalar(result, c->GridWidth);
    case 211: return return_boolean_scalar(result, c->XLogScale);
    case 212: return return_boolean_scalar(result, c->YLogScale);
    case 213: return return_boolean_scalar(result, c->YAltLogScale);
    case 178: return pair(c->XMin, c->XMax);
    case 179: return pair(c->YMin, c->YMax);
    case 180: return pair(c->YAltMin, c->YAltMax);
    case 181: return return_doubles(c->XAxis.major, result, size);
    case 182: return return_doubles(c->XAxis.minor, result, size);
    case 183: return return_doubles(c->YAxis.major, result, size);
    case 184: return return_doubles(c->YAxis.minor, result, size);
    case 185: return return_doubles(c->YAltAxis.major, result, size);
    case 186: return return_doubles(c->YAltAxis.minor, result, size);
    case 187: return return_float_scalar(result, c->YAxisAtX);
    case 189: return return_float_scalar(result, c->XAxisAtY);
    case 188: return return_float_scalar(result, c->YAltAxisAtX);
    case 190: return return_labels(c->XAxis.labels, result, size);
    case 191: return return_labels(c->YAxis.labels, result, size);
    case 192: return return_labels(c->YAltAxis.labels, result, size);
    case 196: return colour(c->TitleColour);
    case 197: return colour(c->NoteColour);
    case 198: return colour(c->AxisColour);
    case 199: return colour(c->GridColour);
    case 200: return colour(c->LegendColour);
    case 201: return GetFontOf(c->TitleFont.get(), c->TitleSize, result, size);
    case 202: return GetFontOf(c->NoteFont.get(), c->NoteSize, result, size);
    case 203: return GetFontOf(c->AxisFont.get(), c->AxisSize, result, size);
    case 204: return GetFontOf(c->LegendFont.get(), c->LegendSize, result, size);
    case 205: return GetText(place_name(c->TitlePlace), result, size);
    case 206: return GetText(place_name(c->NotePlace), result, size);
    case 207: return GetText(place_name(c->LegendPlace), result, size);
    case 55: {
      const double v[4] = {c->MarginLeft / sx, c->MarginRight / sx, c->MarginTop / sy, c->MarginBottom / sy};
      return return_n_floats(result, v, 4, size);
    }
    case 106: {
      const double v[4] = {c->PlotTop / sy, c->PlotLeft / sx, (c->height() - c->PlotTop - c->PlotBottom) / sy,
                           (c->width() - c->PlotLeft - c->PlotRight) / sx};
      return return_n_floats(result, v, 4, size);
    }
    case 75: {
      std::unique_ptr<QImage> image(c->GetChartAsBitmap());
      return return_apl_data_from_bitmap(result, image.get(), size);
    }
    case 35: {
      std::unique_ptr<QPicture> picture(c->GetChartAsMetafile());
      return picture ? 24 : 68;
    }
    case 285: {
      if (const int rc = c->Print()) return rc;
      return return_empty_matrix(result);
    }
    case 268:
      c->Copy();
      return return_empty_matrix(result);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiChart::Save(const void* value) {
  if (!value) return kDomainError;
  const void* name_value = value;
  int type = 0;
  if (qwi_is_nested(value)) {
    if (qwi_rank(value) != 1) return kDomainError;
    if (qwi_item_count(value) != 2) return 20;
    std::int32_t flag;
    if (get_one_boolean(qwi_nested_item(value, 1), &flag)) return kDomainError;
    name_value = qwi_nested_item(value, 0);
    type = flag ? 2 : 1;
  }
  char buffer[1000];
  if (const int rc = get_translated_text(name_value, buffer, 999)) return rc;
  QString file = font_text_to_unicode(buffer);
  void* area = system()->SetQwiResult(20);
  if (!area) return kFileIoError;
  if (file.isEmpty()) {
    QWidget* owner = chart() ? chart()->window() : nullptr;
    TFileDialog dialog(owner, true, 0);
    dialog.setNameFilters(qwi_name_filters("Bitmap file (*.bmp)|*.bmp"));
    dialog.setDefaultSuffix("bmp");
    if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return return_integer_scalar(area, 0);
    file = dialog.selectedFiles().first().left(1000);
    type = 2;
  }
  const QByteArray local = file.toLocal8Bit();
  if (const int rc = chart()->SaveToFile(std::string(local.constData(), std::size_t(local.size())), type)) return rc;
  return return_integer_scalar(area, 0);
}

int QwiChart::Convert(int id, const void* value) {
  if (!value) return 20;
  double v[2];
  int count = 0;
  if (const int rc = get_n_floats(value, v, 2, &count)) return rc;
  if (count != 2) return 20;
  MChart* c = chart();
  double sx, sy;
  GetObjectScale(&sx, &sy, false);
  const bool saved = c->UseAltScale;
  c->SetUseAltScale(id == 340 || id == 341);
  double out[2];
  if (id == 338 || id == 340) {
    out[0] = c->UserYtoPixels(v[0]) / sy;
    out[1] = c->UserXtoPixels(v[1]) / sx;
  } else {
    out[0] = c->PixelsYtoUser(clamp_truncate(v[0] * sy));
    out[1] = c->PixelsXtoUser(clamp_truncate(v[1] * sx));
  }
  c->SetUseAltScale(saved);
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
    if (!keep) *field = v < 0 ? 0 : v;
    return 0;
  };
  auto place = [&](std::uint8_t* field, bool legend) {
    static const char* const kLegendNames[] = {"top", "left", "right", "none", ""};
    static const std::uint8_t kLegendCodes[] = {chart_place::Top, chart_place::Left, chart_place::Right,
                                                chart_place::None, chart_place::None};
    int code = -1;
    if (legend) {
      if (const int rc = find_name(value, kLegendNames, 5, &code)) return rc;
      *field = kLegendCodes[code];
      return 0;
    }
    if (const int rc = find_name(value, kPlaceNames, 6, &code)) return rc;
    *field = static_cast<std::uint8_t>(code);
    return 0;
  };
  auto one_number = [&](double* out) {
    double v[1];
    int count = 0;
    if (!value) return kDomainError;
    if (const int rc = get_n_floats(value, v, 1, &count)) return rc;
    if (count != 1) return 20;
    *out = v[0];
    return 0;
  };
  int rc = 0;
  switch (id) {
    case 8: rc = SetText(value, &c->Title); break;
    case 176: rc = SetText(value, &c->Subtitle); break;
    case 177: rc = SetText(value, &c->NoteText); break;
    case 193: rc = SetText(value, &c->XAxisLabel); break;
    case 194: rc = SetText(value, &c->YAxisLabel); break;
    case 195: rc = SetText(value, &c->YAltAxisLabel); break;
    case 13: {
      std::int32_t v;
      rc = integer(&v);
      if (!rc) c->Style = static_cast<std::uint32_t>(v);
      break;
    }
    case 12: rc = boolean(&c->Border); break;
    case 15: {
      bool on;
      rc = boolean(&on);
      if (!rc) c->NoRedraw = !on;
      break;
    }
    case 174: rc = boolean(&c->Monochrome); break;
    case 173: {
      int code;
      if ((rc = find_name(value, kTypeNames, 12, &code))) return rc;
      c->ChartType = static_cast<std::uint8_t>(code);
      break;
    }
    case 175: {
      double x;
      if ((rc = one_number(&x))) return rc;
      std::int32_t w;
      if (!truncate_in_range(x, &w)) return kDomainError;
      c->BarWidth = w;
      break;
    }
    case 208: rc = integer(&c->LineWidth); break;
    case 209: rc = integer(&c->AxisWidth); break;
    case 210: rc = integer(&c->GridWidth); break;
    case 211: rc = boolean(&c->XLogScale); break;
    case 212: rc = boolean(&c->YLogScale); break;
    case 213: rc = boolean(&c->YAltLogScale); break;
    case 178:
    case 179:
    case 180:
    case 188:
    case 106: return kDomainError;
    case 181: rc = ticks(&c->XAxis.major); break;
    case 182: rc = ticks(&c->XAxis.minor); break;
    case 183: rc = ticks(&c->YAxis.major); break;
    case 184: rc = ticks(&c->YAxis.minor); break;
    case 185: rc = ticks(&c->YAltAxis.major); break;
    case 186: rc = ticks(&c->YAltAxis.minor); break;
    case 187: rc = one_number(&c->XAxis.intercept); break;
    case 189: rc = one_number(&c->YAxis.intercept); break;
    case 190: rc = labels(&c->XAxis.labels); break;
    case 191: rc = labels(&c->YAxis.labels); break;
    case 192: rc = labels(&c->YAltAxis.labels); break;
    case 196: rc = colour(&c->TitleColour); break;
    case 197: rc = colour(&c->NoteColour); break;
    case 198: rc = colour(&c->AxisColour); break;
    case 199: rc = colour(&c->GridColour); break;
    case 200: rc = colour(&c->LegendColour); break;
    case 201: rc = SetFontOf(value, &c->TitleFont, &c->TitleSize); break;
    case 202: rc = SetFontOf(value, &c->NoteFont, &c->NoteSize); break;
    case 203: rc = SetFontOf(value, &c->AxisFont, &c->AxisSize); break;
    case 204: rc = SetFontOf(value, &c->LegendFont, &c->LegendSize); break;
    case 205: rc = place(&c->TitlePlace, false); break;
    case 206: rc = place(&c->NotePlace, false); break;
    case 207: rc = place(&c->LegendPlace, true); break;
    case 55: {
      if (!value) return kDomainError;
      double v[4];
      int count = 0;
      if ((rc = get_n_floats(value, v, 4, &count))) return rc;
      if (count != 4) return 20;
      std::int32_t px[4];
      for (int i = 0; i < 4; ++i)
        if (!truncate_in_range(v[i] * (i < 2 ? sx : sy), &px[i])) return kDomainError;
      c->MarginLeft = px[0], c->MarginRight = px[1], c->MarginTop = px[2], c->MarginBottom = px[3];
      break;
    }
    case 14: {
      std::int32_t fg, bg;
      if (!value) return kDomainError;
      if ((rc = DecodeColourProperty(value, &fg, &bg))) return rc;
      c->ForeColour = fg < 0 ? 0 : fg;
      c->BackColour = bg < 0 ? 0xFFFFFF : bg;
      break;
    }
    case 21: {
      if ((rc = QwiVisctrl::SetProperty(id, value))) return rc;
      if (font_) c->BaseFont = *font_;
      break;
    }
    case 320: {
      const bool fresh = !drawing();
      QwiDraw* engine = EnsureDrawEngine(c);
      if (fresh && engine) {
        engine->DrawForChart(c);
        c->Drawing = this;
      }
      rc = DrawOn(c, value);
      break;
    }
    case 35: return kNonceError;  // the chart is shown as drawn, never as a given picture
    case 326: return Save(value);
    case 338:
    case 339:
    case 340:
    case 341: return Convert(id, value);
    default:
      rc = QwiVisctrl::SetProperty(id, value);
      break;
  }
  if (rc) return rc;
  Repaint();
  return 0;
}

// ---- Series ----

QwiSeries::QwiSeries(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Series;
  series_ = new MChartSeries;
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
  if (!parent_ || parent_->class_id() != qwi_class::Chart) return nullptr;
  return static_cast<QwiChart*>(parent_);
}

void QwiSeries::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {5, 6, 8, 14, 173, 208, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 280, 272})
    flags.properties[std::size_t(id)] = 1;
}

void QwiSeries::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

void QwiSeries::RepaintAfter(int id) {
  if (id != 5 && id != 6 && !(series_->Enabled && series_->Visible)) return;
  if (QwiChart* owner = chart_object()) owner->Repaint();
}

int QwiSeries::GetProperty(int id, void* result, int size) {
  MChartSeries* s = series_;
  switch (id) {
    case 5: return return_boolean_scalar(result, s->Enabled);
    case 6: return return_boolean_scalar(result, s->Visible);
    case 8: {
      const std::string font = unicode_to_font_text(QString::fromStdString(s->Name));
      return return_translated_text(result, font.c_str(), size);
    }
    case 14: return return_integer_scalar(result, s->Colour);
    case 173: {
      const char* name = s->SeriesType <= chart_type::Candle ? chart_type_name(s->SeriesType) : "unknown";
      return return_translated_text(result, name, size);
    }
    case 208: return return_integer_scalar(result, s->LineWidth);
    case 214: {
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
    case 215: return return_doubles(s->XValues, result, size);
    case 216:
    case 220: return return_doubles(s->YValues, result, size);
    case 217: return return_doubles(s->HighValues, result, size);
    case 218: return return_doubles(s->LowValues, result, size);
    case 219: return return_doubles(s->OpenValues, result, size);
    case 221:
      if (s->Marker >= 1 && s->Marker <= 14) return return_char_scalar(result, marker_char(s->Marker));
      return qwi_return_text(result, size, "");
    case 222: return return_boolean_scalar(result, s->FillMarker);
    case 223: return return_integer_pair(result, s->MarkerColour, s->MarkerFillColour);
    case 224: return return_boolean_scalar(result, s->UseAltScale);
    case 225: return return_integer_scalar(result, s->LineType);
    case 226: return return_integer_scalar(result, s->FillPattern);
    case 280:
    case 272:
      s->Visible = id == 280;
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
    case 5: rc = boolean(&s->Enabled); break;
    case 6: rc = boolean(&s->Visible); break;
    case 8: {
      std::string name;
      if ((rc = read_text(value, &name))) return rc;
      s->Name = std::move(name);
      break;
    }
    case 14: {
      std::int32_t v;
      bool keep;
      if ((rc = first_colour(value, &v, &keep))) return rc;
      if (v == kQwiColourParent) return kDomainError;
      if (!keep) s->Colour = v;
      break;
    }
    case 173: {
      int code;
      if ((rc = find_name(value, kTypeNames, 7, &code))) return rc;
      s->SeriesType = static_cast<std::uint8_t>(code);
      break;
    }
    case 208: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || v < 1) return kDomainError;
      s->LineWidth = v;
      break;
    }
    case 214: {
      if (!value) return kDomainError;
      if (qwi_item_count(value) > kMaxChartValues) return kFileIoError;
      if ((rc = s->SetXYDataFromArray(value))) return rc;
      break;
    }
    case 215: rc = numbers(&s->XValues); break;
    case 216:
    case 220: rc = numbers(&s->YValues); break;
    case 217: rc = numbers(&s->HighValues); break;
    case 218: rc = numbers(&s->LowValues); break;
    case 219: rc = numbers(&s->OpenValues); break;
    case 221: {
      if (!value) return kDomainError;
      const std::uint32_t n = qwi_item_count(value);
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
      s->MarkerSet = true;
      break;
    }
    case 222: rc = boolean(&s->FillMarker); break;
    case 223: {
      if (!value) return kDomainError;
      std::int32_t fg, bg;
      if ((rc = get_colour_values(value, &fg, &bg))) return rc;
      if (fg == kQwiColourParent) return kDomainError;
      s->MarkerColour = fg;
      s->MarkerFillColour = bg == kQwiColourParent || bg == kQwiColourDefault || bg == kQwiColourKeep ? fg : bg;
      break;
    }
    case 224: rc = boolean(&s->UseAltScale); break;
    case 225: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || v < 0 || v > 4) return kDomainError;
      s->LineType = static_cast<std::uint8_t>(v);
      s->LineTypeSet = true;
      break;
    }
    case 226: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || v < 0 || v > 6) return kDomainError;
      s->FillPattern = static_cast<std::uint8_t>(v);
      s->FillPatternSet = true;
      break;
    }
    default: return QwiObj::SetProperty(id, value);
  }
  if (rc) return rc;
  RepaintAfter(id);
  return 0;
}

}  // namespace zema
